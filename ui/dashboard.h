#pragma once

#include "ui/console.h"
#include "ui/dashboard_keys.h"
#include "ui/station_view.h"

namespace paxlnk {

// The station's dashboard in the screen model, in place of the transfer panel (its places:
// dashboard_layout.h, from the console's size; its colours: the panel's). How the station
// uses it, each refresh (a few a second at most) and after each key whose action is not None:
//
//   places = layout::dashboard::placesFor(terminal's rows, columns)
//   keys.setPageCount(layout::dashboard::pageCountFor(ports, places))
//   fitsDashboard(terminal's size): console.resize(places.rows, places.columns), drawDashboard
//   else: console.resize(25, 80), drawTerminalTooSmall
//   ui.console().present()
//   at the end: place the cursor at places.promptRow, column 0, and show it.
//
// Each call draws every cell of the screen (the cursor hidden), so nothing of an earlier view
// or page stays behind; the renderer then sends the terminal only the cells that changed (all
// of them after a resize). The page in view is keys.page(), held to the pages the view's ports
// fill; the bottom edge shows the keys, or the question while keys.asking().
void drawDashboard(Console& console, const StationView& view, const DashboardKeys& keys);

// In place of the dashboard on a terminal smaller than the 80 x 25 it needs (`rows` x
// `columns` now): one line at the top that says so, cut to fit, and the question below it
// while keys.asking(). The station goes on serving meanwhile; the dashboard comes back once
// the terminal is large enough.
void drawTerminalTooSmall(Console& console, int rows, int columns, const DashboardKeys& keys);

}  // namespace paxlnk
