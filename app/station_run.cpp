#include "app/station_run.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <thread>

#include "app/exit_status.h"
#include "app/signals.h"
#include "app/station_web.h"
#include "app/trace_request.h"
#include "base/ascii_case.h"
#include "base/hex_text.h"
#include "base/stop_request.h"
#include "host/console_refusal.h"
#include "host/port_path.h"
#include "protocol/error_log.h"
#include "protocol/text_trace.h"
#include "serial/monotonic_clock.h"
#include "serial/port_opener.h"
#include "serial/port_services.h"
#include "site/site_link.h"
#include "site/site_outbox.h"
#include "station/hook_program.h"
#include "station/hook_runner.h"
#include "station/journal_stream.h"
#include "station/outbox.h"
#include "station/outbox_measurer.h"
#include "station/plain_log_line.h"
#include "station/port_threads.h"
#include "station/port_worker.h"
#include "station/service_notifier.h"
#include "station/station_folders.h"
#include "station/station_model.h"
#include "station/station_port_opener.h"
#include "station/station_recorder.h"
#include "station/station_timing.h"
#include "station/synced_line_log.h"
#include "station/tty_attachment.h"
#include "station/worker_restart.h"
#include "ui/dashboard.h"
#include "ui/dashboard_keys.h"
#include "ui/dashboard_layout.h"
#include "ui/descriptor_output.h"
#include "ui/terminal_renderer.h"
#include "ui/terminal_ui.h"

namespace paxlnk {
namespace {

// How long the service's main thread sleeps between looks for events and for a stop: a stop
// signal that lands on another thread is seen within this.
constexpr std::chrono::milliseconds kServiceLook{200};

WallTime wallNow() {
  return std::chrono::system_clock::now();
}

// The dashboard is drawn on a terminal that understands cursor movement (as TerminalUi
// judges it); anything else, the journal included, gets the plain lines. TerminalUi is not
// made at all then: its text of the final screen would land among the log lines.
bool drawsDashboard() {
  if (::isatty(STDOUT_FILENO) != 1) return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::string_view(term) != "dumb";
}

// One line per event, each in one write: the journal gets every line as it happens. Straight
// to the journal (stdout is its stream), each line carries its priority and no time: the
// journal stamps it. A closed stdout does not stop the station.
void writeLogLines(const std::vector<StationEvent>& events, bool toJournal) {
  for (const StationEvent& event : events) {
    (void)writeAll(STDOUT_FILENO, toJournal ? journalLogLine(event) : plainLogLine(event));
  }
}

// One port of the station: its own services (on a clock of their own, through an opener that
// makes the station port their one port), its device, its trace, its worker and thread.
struct StationLine {
  explicit StationLine(const StationPort& port)
      : opener(machine, port.number - 1),
        attachment(serial, kStationSlot, port.speed, opener.lineName(kStationSlot)) {}

  MonotonicClock clock;
  PortOpener machine;
  StationPortOpener opener;
  PortServices serial{opener, clock};
  TtyAttachment attachment;
  std::unique_ptr<TextTrace> trace;
  std::unique_ptr<PortWorker> worker;
};

// A port's thread: the worker until the stop; a failure of any other kind is told, and the
// worker started again after a pause (the other ports go on meanwhile; the status page's health
// says the port is not served until then).
void servePort(PortWorker& worker, StationRecorder& recorder, StationModel& model,
               std::size_t row) {
  serveUntilStopped(
      [&] {
        model.setServed(row, true);
        worker.run();
      },
      [&](const std::string& why) {
        model.setServed(row, false);
        StationEvent failed;
        failed.time = wallNow();
        failed.kind = StationEventKind::Failed;
        failed.cause = "the port's work failed (" + why + "); it starts again in " +
                       std::to_string(kWorkerRestartPause.count()) + " s";
        recorder.record(row, std::move(failed));
        worker.recoverFromFailure(why);
      },
      kWorkerRestartPause);
}

// A port whose thread did not end by the deadline after the stop: told, and left behind.
void recordLate(StationRecorder& recorder, std::size_t row) {
  StationEvent late;
  late.time = wallNow();
  late.kind = StationEventKind::Failed;
  late.cause = "the port's work did not end within " + std::to_string(kPortStopDeadline.count()) +
               " s of the stop; the station stops without it (what it had received stays in " +
               folders::kInboxParts + "/)";
  recorder.record(row, std::move(late));
}

// The outbox's measuring thread, in a read that has not come back by the deadline.
void recordMeasurerLate(StationRecorder& recorder) {
  StationEvent late;
  late.time = wallNow();
  late.kind = StationEventKind::Failed;
  late.cause = "the measuring of the outbox's files did not end within " +
               std::to_string(kPortStopDeadline.count()) +
               " s of the stop (a read has not come back); the station stops without it";
  recorder.record(std::nullopt, std::move(late));
}

bool isLate(const std::vector<std::size_t>& late, std::size_t row) {
  return std::find(late.begin(), late.end(), row) != late.end();
}

// The station ends while a port's thread still runs: nothing it uses may be destroyed, so the
// process ends here, without destructors. Its transfer's records are in its part file, which
// stays; the log is synced line by line; sync() writes out the rest the kernel holds first.
[[noreturn]] void exitLeavingLatePorts() {
  std::cerr.flush();
  ::sync();
  std::_Exit(kExitSuccess);
}

std::optional<std::size_t> rowOf(const std::map<std::string, std::size_t>& rows,
                                 const std::string& port) {
  const auto row = rows.find(port);
  return row == rows.end() ? std::nullopt : std::optional(row->second);
}

// What a hook's end is told as: nothing for a hook that succeeded, one hook-failed for a run
// that failed (a hung hook's notice comes with its end).
void recordHook(StationRecorder& recorder, const std::map<std::string, std::size_t>& rows,
                const HookOutcome& outcome) {
  if (outcome.succeeded() || !outcome.final()) return;
  StationEvent failed;
  failed.time = wallNow();
  failed.kind = StationEventKind::HookFailed;
  failed.name = outcome.request.announcedName;
  failed.path = outcome.request.path;
  failed.recordLength = outcome.request.recordLength;
  failed.records = outcome.request.records;
  failed.cause = outcome.text;
  recorder.record(rowOf(rows, outcome.request.port), std::move(failed));
}

// A line of a hook's output, as a line of its port.
void recordHookOutput(StationRecorder& recorder, const std::map<std::string, std::size_t>& rows,
                      const HookRequest& request, const std::string& line) {
  StationEvent output;
  output.time = wallNow();
  output.kind = StationEventKind::HookOutput;
  output.name = request.announcedName;
  output.cause = line;
  recorder.record(rowOf(rows, request.port), std::move(output));
}

// What went wrong with a port's trace (it could not be made, or not written whole), as
// notices of that port: lines with its time and port among the others, or after the
// dashboard on stderr with the port's word.
void tellTraceNotices(StationRecorder& recorder, std::size_t row, const std::string& port,
                      bool dashboard, ErrorLog& lines, ErrorLog& afterDashboard) {
  for (std::string& line : lines) {
    if (dashboard) {
      afterDashboard.push_back(port + ": " + line);
      continue;
    }
    StationEvent notice;
    notice.time = wallNow();
    notice.kind = StationEventKind::Notice;
    notice.cause = std::move(line);
    recorder.record(row, std::move(notice));
  }
  lines.clear();
}

// The service's loop: the events as plain lines, until a stop is asked for.
void serveWithLogLines(StationModel& model, bool toJournal, ServiceNotifier& service) {
  for (;;) {
    writeLogLines(model.takeEvents(), toJournal);
    service.status(serviceStatusLine(model.view(wallNow())));
    if (stopSignal() != 0) return;
    model.awaitEvents(kServiceLook);
  }
}

// The dashboard as large as the terminal, or the line that says the terminal is too small for
// it: the terminal's size is looked at with each drawing, so a resize (SIGWINCH) shows within
// a refresh. Returns the places drawn, for the row where the shell's prompt comes back.
layout::dashboard::Places drawStation(TerminalUi& ui, const StationView& view,
                                      DashboardKeys& keys) {
  const TerminalSize size = terminalSizeOf(STDOUT_FILENO);
  const auto places = layout::dashboard::placesFor(size.rows, size.columns);
  keys.setPageCount(layout::dashboard::pageCountFor(view.ports.size(), places));
  ui.setPromptRow(places.promptRow);
  if (layout::dashboard::fitsDashboard(size.rows, size.columns)) {
    ui.console().resize(places.rows, places.columns);
    drawDashboard(ui.console(), view, keys);
  } else {
    ui.console().resize(Console::kRows, Console::kColumns);
    drawTerminalTooSmall(ui.console(), size.rows, size.columns, keys);
  }
  return places;
}

// The dashboard's loop: drawn a few times a second, keys taken between; true when the stop
// was asked for on it.
bool serveWithDashboard(StationModel& model, TerminalUi& ui, DashboardKeys& keys,
                        ServiceNotifier& service) {
  for (;;) {
    (void)model.takeEvents();  // the rows show what the lines would say
    service.status(serviceStatusLine(model.view(wallNow())));
    drawStation(ui, model.view(wallNow()), keys);
    ui.console().present();
    if (stopSignal() != 0) return false;
    pollfd keyboard{ui.keyboard().pollFd(), POLLIN, 0};
    (void)::poll(&keyboard, 1, static_cast<int>(kViewRefresh.count()));
    for (int key = ui.keyboard().takeKey(); key != 0; key = ui.keyboard().takeKey()) {
      if (keys.press(key) == DashboardAction::Stop) {
        drawStation(ui, model.view(wallNow()), keys);  // "Stopping" in its place
        ui.console().present();
        return true;
      }
    }
  }
}

}  // namespace

std::optional<std::vector<StationPort>> stationCommand(const std::vector<std::string>& words) {
  if (words.empty() || asciiUpperCase(words[0]) != "STATION") return std::nullopt;
  return readStationPorts(std::vector<std::string>(words.begin() + 1, words.end()));
}

int runStation(const std::vector<StationPort>& ports, const PortWorkAround& aroundPortWork) {
  // The system console is refused before anything is made or opened: a unit started with the
  // default devices would otherwise serve the console's login as a cradle.
  for (const StationPort& port : ports) {
    const int index = port.number - 1;
    if (std::optional<std::string> refusal =
            consoleRefusal(HostFiles("/"), index, std::getenv(portVariableName(index).c_str()))) {
      std::cerr << "paxlnk: " << portWord(port.number) << ": " << shownSafely(*refusal) << "\n";
      return kExitPortNotOpen;
    }
  }
  // A hook that cannot run is found now, not with the first arrival hours later.
  if (const char* hook = std::getenv(kStationHookVariable); hook != nullptr && *hook != '\0') {
    if (const std::string problem = hookProgramProblem(hook, std::getenv("PATH"));
        !problem.empty()) {
      std::cerr << "paxlnk: " << shownSafely(problem) << "\n";
      return kExitStationNotSetUp;
    }
  }
  // The station's folders may be writable by others: they are reached from the working
  // folder's descriptor, and a linked one is refused, never followed.
  std::string error;
  const std::unique_ptr<FileSystem> ownFolders = confinedFileSystem(error);
  if (!ownFolders) {
    std::cerr << "paxlnk: cannot open the station's folder: " << shownSafely(error) << "\n";
    return kExitStationNotSetUp;
  }
  FileSystem& files = *ownFolders;
  if (!makeStationFolders(files, error)) {
    std::cerr << "paxlnk: cannot make the station's folders: " << shownSafely(error) << "\n";
    return kExitStationNotSetUp;
  }
  std::unique_ptr<SyncedLineLog> journal = SyncedLineLog::open(files, folders::kLogFile, error);
  if (!journal) {
    std::cerr << "paxlnk: cannot open the station's log: " << shownSafely(error) << "\n";
    return kExitStationNotSetUp;
  }
  const bool dashboard = drawsDashboard();
  const bool toJournal = !dashboard && stdoutIsJournal();
  ErrorLog notices;  // for stderr: at once as a service, after the dashboard otherwise
  const auto tell = [&](ErrorLog& lines) {
    if (dashboard) return;
    for (const std::string& line : lines) std::cerr << "paxlnk: " << shownSafely(line) << "\n";
    lines.clear();
  };

  std::vector<StationPortName> names;
  for (const StationPort& port : ports) {
    names.push_back({portWord(port.number), PortOpener().lineName(port.number - 1)});
  }
  StationModel model(names);
  StationRecorder recorder(model, *journal);
  std::unique_ptr<StationWeb> web = stationWebFromEnvironment(model, error);
  if (!error.empty()) {
    std::cerr << "paxlnk: " << shownSafely(error) << "\n";
    return kExitStationNotSetUp;
  }
  if (web && !web->start(error)) {
    std::cerr << "paxlnk: the status page: " << shownSafely(error) << "\n";
    return kExitStationNotSetUp;
  }
  if (web) notices.push_back("the status page is served at " + web->url());
  Outbox outbox(files);
  // With a site's store, arrivals are delivered to it and its outbox is served beside ours.
  std::unique_ptr<SiteLink> site;
  std::unique_ptr<SiteOutbox> siteOutbox;
  if (std::optional<SiteSettings> settings = siteSettingsFromEnvironment()) {
    site = std::make_unique<SiteLink>(std::move(*settings), model, recorder);
    if (!site->start(error)) {
      std::cerr << "paxlnk: cannot spool for the site's store: " << shownSafely(error) << "\n";
      return kExitStationNotSetUp;
    }
    SiteOutbox::tidy();
    siteOutbox = std::make_unique<SiteOutbox>(*site, files);
    recorder.observeArrivals([&site](const StationEvent& received, std::string_view line) {
      site->arrived(received, line);
    });
  }

  std::map<std::string, std::size_t> rows;
  for (std::size_t i = 0; i < names.size(); ++i) rows[names[i].port] = i;
  std::unique_ptr<HookRunner> hooks;
  if (const char* hook = std::getenv(kStationHookVariable); hook != nullptr && *hook != '\0') {
    // Under the dashboard a hook's lines would only be dropped with the other events.
    HookRunner::Output output;
    if (!dashboard) {
      output = [&recorder, &rows](const HookRequest& request, const std::string& line) {
        recordHookOutput(recorder, rows, request, line);
      };
    }
    hooks = std::make_unique<HookRunner>(
        hook, std::move(output),
        [&recorder, &rows](const HookOutcome& outcome) { recordHook(recorder, rows, outcome); });
  }

  const char* tracePath = std::getenv("PAXLNK_TRACE");
  std::vector<std::unique_ptr<StationLine>> lines;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    auto line = std::make_unique<StationLine>(ports[i]);
    if (tracePath != nullptr && *tracePath != '\0') {
      // One trace per port, beside the path the variable names: PATH.COM3.
      ErrorLog traceNotices;
      line->trace = openRequestedTrace((std::string(tracePath) + "." + names[i].port).c_str(),
                                       files, traceNotices, "the port is");
      tellTraceNotices(recorder, i, names[i].port, dashboard, traceNotices, notices);
    }
    LineTrace& trace = line->trace ? static_cast<LineTrace&>(*line->trace) : LineTrace::none();
    line->worker = std::make_unique<PortWorker>(
        PortWorkerSetup{i, kStationSlot, line->serial, line->attachment, files, trace, model,
                        recorder, outbox, hooks.get(), wallNow, siteOutbox.get()});
    lines.push_back(std::move(line));
  }
  tell(notices);

  bool askedOnDashboard = false;
  PortThreads threads;
  std::optional<OutboxMeasurer> measurer;  // here, not in the block: it may be left behind
  bool measurerEnded = true;
  std::vector<std::size_t> late;  // the ports whose threads did not end in time
  {
    std::unique_ptr<TerminalUi> ui;
    std::unique_ptr<DashboardKeys> keys;
    if (dashboard) {
      ui = std::make_unique<TerminalUi>(jobControlServices());
      keys = std::make_unique<DashboardKeys>(1);  // its pages set by each drawing
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      PortWorker& worker = *lines[i]->worker;
      threads.start([&worker, &recorder, &model, &aroundPortWork, i] {
        const auto work = [&] { servePort(worker, recorder, model, i); };
        if (aroundPortWork) {
          aroundPortWork(i, work);
        } else {
          work();
        }
      });
    }

    std::vector<std::string> portWords;
    for (const StationPortName& name : names) portWords.push_back(name.port);
    measurer.emplace(outbox, std::move(portWords), wallNow);

    // Every port has its worker: the service is up (the ports' devices come and go as ever).
    ServiceNotifier service;
    service.ready(serviceStatusLine(model.view(wallNow())));
    if (ui) {
      askedOnDashboard = serveWithDashboard(model, *ui, *keys, service);
    } else {
      serveWithLogLines(model, toJournal, service);
    }
    const std::string stopCause =
        askedOnDashboard ? "asked on the dashboard" : signalWord(stopSignal());
    service.stopping(stopCause);
    recorder.stopping(wallNow(), stopCause);
    // The dashboard's y asks for the stop a signal would: every worker's waits look for it.
    if (askedOnDashboard) requestStop(SIGTERM);

    // A worker asleep in a wait hears the stop at once: the signal ends its wait as it would
    // have had it landed on that thread.
    for (std::size_t i = 0; i < threads.size(); ++i) {
      ::pthread_kill(threads.handle(i), stopSignal());
    }
    const auto deadline = std::chrono::steady_clock::now() + kPortStopDeadline;
    late = threads.joinBy(deadline);
    for (const std::size_t row : late) recordLate(recorder, row);
    measurerEnded = measurer->stopBy(deadline);
    if (!measurerEnded) recordMeasurerLate(recorder);
    if (web) web->stop();      // the last states stay readable until every port has stopped
    if (hooks) hooks->stop();  // the hooks not started are told "not run"
    if (site) site->stop();    // what it has not delivered is delivered at the next start
    if (ui) {
      keys->stopped();
      const auto places = drawStation(*ui, model.view(wallNow()), *keys);
      ui->console().placeCursor(places.promptRow, 0);
      ui->console().showCursor();
      ui->console().present();
      ui->finish();
      for (std::string& failure : ui->failures()) notices.push_back(std::move(failure));
    } else {
      // The advice about each line, told as lines of its port, once each.
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!isLate(late, i)) lines[i]->worker->tellNotices();
      }
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (isLate(late, i)) continue;  // its thread may still use all of it
      StationLine& line = *lines[i];
      line.worker.reset();
      ErrorLog traceNotices;
      if (line.trace) closeTrace(std::move(line.trace), traceNotices);
      tellTraceNotices(recorder, i, names[i].port, dashboard, traceNotices, notices);
    }
    if (!ui) writeLogLines(model.takeEvents(), toJournal);
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (isLate(late, i)) continue;  // its thread may still use all of it
    StationLine& line = *lines[i];
    if (dashboard) {
      // After the dashboard, on stderr: each once, with its port.
      std::set<std::string> said;
      for (const std::string& notice : line.serial.notices()) {
        if (said.insert(notice).second) notices.push_back(names[i].port + ": " + notice);
      }
    }
  }
  for (const std::string& line : notices) std::cerr << "paxlnk: " << shownSafely(line) << "\n";
  if (!late.empty() || !measurerEnded) exitLeavingLatePorts();
  return kExitSuccess;
}

}  // namespace paxlnk
