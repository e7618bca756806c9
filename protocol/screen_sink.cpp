/*
 * Hands the sink's parts one console; the member order constructs screen_ before figures_, which
 * is given it.
 */
#include "protocol/screen_sink.h"

namespace paxlnk {

ScreenSink::ScreenSink(Console& console, SerialServices& serial, ErrorLog& errors,
                       StatusListener* listener)
    : console_(console),
      screen_(console),
      progress_(console),
      figures_(serial, screen_),
      errors_(errors) {
  screen_.setStatusListener(listener);
}

}  // namespace paxlnk
