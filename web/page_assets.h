#pragma once

#include <string_view>

namespace paxlnk::web {

// The status page's own style sheet and script, served as /page.css and /page.js: the only
// things the page loads. The script renders what /events sends with the page's markup, every
// text set as text (never as HTML).
std::string_view pageStyle();
std::string_view pageScript();
// Its icon, /favicon.svg.
std::string_view pageIcon();

}  // namespace paxlnk::web
