# Installs paxlnk-station.service; runs at install time (install(CODE) in dist/CMakeLists.txt
# sets the paxlnk_* variables). The unit names the paxlnk of the prefix being installed to,
# which is known only now: `cmake --install build --prefix /opt/x` and the Debian package
# (installed by cpack under /usr) each get their own path, whatever the configured prefix.

function(paxlnk_under_prefix dir result)
  if(IS_ABSOLUTE "${dir}")
    set(${result} "${dir}" PARENT_SCOPE)
  else()
    set(${result} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

function(paxlnk_install_station_unit)
  paxlnk_under_prefix("${paxlnk_bindir}" bindir)
  set(PAXLNK_STATION_BINARY "${bindir}/paxlnk")
  file(READ "${paxlnk_unit_template}" unit)
  string(CONFIGURE "${unit}" unit @ONLY)

  # A directory of this install's own: a test installing to a DESTDIR and cpack may run at once.
  string(RANDOM LENGTH 12 scratch_name)
  set(scratch "${paxlnk_scratch_dir}/unit-${scratch_name}")
  file(WRITE "${scratch}/paxlnk-station.service" "${unit}")
  paxlnk_under_prefix("${paxlnk_unit_dir}" unit_dir)
  file(INSTALL "${scratch}/paxlnk-station.service" DESTINATION "${unit_dir}")
  file(REMOVE_RECURSE "${scratch}")
endfunction()

paxlnk_install_station_unit()
