/*
 * Holds the status page's style sheet, icon and script as literals compiled into the program, so
 * no asset files are read at run time. Each function returns a view of static storage, which stays
 * valid for the life of the program and needs no copy. The script and the style sheet are tied
 * together: the script builds table rows whose class names and data-label attributes the style
 * sheet selects on, so a name changed in one has to be changed in the other.
 */
#include "web/page_assets.h"

namespace paxlnk::web {

// A port's row carries the class "state-" plus its state, which colours the badge inside it;
// "waiting" has no rule and keeps the plain grey. Up to 720px wide the table heads are hidden and
// each cell shows its own heading from data-label, in the 5.75rem of padding kept free on its
// left. The words beside the live mark come from the style sheet too: "refreshing" shows only
// while that element is empty. The progress bar's vendor rules stay separate because a browser
// drops a whole rule when it does not know one of its selectors.
std::string_view pageStyle() {
  // In a raw string the backslash of "\25CF" reaches the browser as it stands, where CSS reads it
  // as the code of a round bullet. Quotes and brackets need no escaping either; only the closing
  // bracket followed by the delimiter and a quote ends the text.
  return R"CSS(:root{--bg:#f5f6f8;--card:#fff;--ink:#1d232b;--dim:#5d6875;--line:#e1e5ea;
--accent:#1f6feb;--ok:#1a7f37;--warn:#9a6700;--bad:#cf222e}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--ink);
font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif}
header{display:flex;flex-wrap:wrap;align-items:baseline;justify-content:space-between;gap:.5rem;
padding:.9rem 1.25rem;background:#1d232b;color:#fff}
h1{margin:0;font-size:1.25rem;font-weight:600;letter-spacing:.01em}
.meta{font-variant-numeric:tabular-nums;color:#c9d1d9}
.live{margin-left:.6rem;font-size:.8rem;padding:.1rem .5rem;border-radius:1rem;background:#30363d}
.live.on::before{content:"\25CF  live";color:#3fb950}
.live.off:empty::before{content:"refreshing"}
main{max-width:1200px;margin:0 auto;padding:1rem}
section{background:var(--card);border:1px solid var(--line);border-radius:10px;
margin:0 0 1rem;padding:.75rem 1rem}
h2{font-size:1rem;margin:.2rem 0 .6rem;font-weight:600}
h2 .count{color:var(--dim);font-weight:400;margin-left:.3rem}
.totals{display:grid;grid-template-columns:repeat(6,1fr);gap:.5rem;padding:.75rem}
.total{text-align:center;color:var(--dim);font-size:.85rem}
.total span{display:block;font-size:1.5rem;color:var(--ink);font-weight:600;
font-variant-numeric:tabular-nums}
#total-busy span{color:var(--accent)}#total-gone span{color:var(--warn)}
#total-failures span{color:var(--bad)}
table{width:100%;border-collapse:collapse}
th{text-align:left;font-size:.78rem;text-transform:uppercase;letter-spacing:.04em;
color:var(--dim);font-weight:600;border-bottom:1px solid var(--line);padding:.35rem .5rem}
td{padding:.5rem;border-bottom:1px solid var(--line);vertical-align:top;overflow-wrap:anywhere}
tr:last-child td{border-bottom:0}
td.num{font-variant-numeric:tabular-nums;white-space:nowrap}
td small{display:block;color:var(--dim);font-size:.78rem}
td.transfer{min-width:14rem}
.name{font-weight:600;display:block}
.count{color:var(--dim);font-size:.85rem}
.cause{color:var(--bad)}
.note{color:var(--warn)}
progress{display:block;width:100%;height:.6rem;margin:.3rem 0 .15rem;border:0;border-radius:.3rem;
background:var(--line);overflow:hidden;appearance:none;-webkit-appearance:none}
progress::-webkit-progress-bar{background:var(--line);border-radius:.3rem}
progress::-webkit-progress-value{background:var(--accent);border-radius:.3rem}
progress::-moz-progress-bar{background:var(--accent)}
.badge{display:inline-block;padding:.05rem .55rem;border-radius:1rem;font-size:.8rem;
white-space:nowrap;
background:#eaeef2;color:var(--dim)}
.state-receiving .badge,.state-sending .badge{background:#ddf4ff;color:var(--accent)}
.state-done .badge{background:#dafbe1;color:var(--ok)}
.state-failed .badge,.state-unserved .badge{background:#ffebe9;color:var(--bad)}
.state-gone .badge{background:#fff8c5;color:var(--warn)}
a{color:var(--accent)}
.empty{color:var(--dim);margin:.3rem .5rem}
footer{text-align:center;color:var(--dim);font-size:.8rem;padding:0 1rem 1.5rem}
@media (max-width:720px){
main{padding:.6rem}
section{padding:.5rem .7rem}
.totals{grid-template-columns:repeat(3,1fr)}
thead{display:none}
table,tbody,tr,td{display:block;width:100%}
tr{border-bottom:1px solid var(--line);padding:.4rem 0}
tr:last-child{border-bottom:0}
td{border:0;padding:.15rem 0 .15rem 5.75rem;position:relative;min-height:1.6rem}
td::before{content:attr(data-label);position:absolute;left:0;top:.3rem;width:5.25rem;
color:var(--dim);font-size:.8rem}
td:empty{display:none}
td.transfer{min-width:0}
td small{display:inline;margin-left:.4rem}
}
)CSS";
}

// Drawn on a grid of 32 by 32 units and scaled by the browser. The green bar lies over the grey
// one and is 12 of its 18 units long, a progress bar two thirds full, so the order of the shapes
// matters.
std::string_view pageIcon() {
  // The adjacent literals are joined into one when compiled, so the icon is a single text without
  // line breaks.
  return R"SVG(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">)SVG"
         R"SVG(<rect width="32" height="32" rx="7" fill="#1d232b"/>)SVG"
         R"SVG(<rect x="7" y="19" width="18" height="5" rx="2.5" fill="#30363d"/>)SVG"
         R"SVG(<rect x="7" y="19" width="12" height="5" rx="2.5" fill="#3fb950"/>)SVG"
         R"SVG(<rect x="7" y="8" width="18" height="7" rx="2" fill="#c9d1d9"/></svg>)SVG";
}

// Once the document is loaded, listen() opens the event stream at /events, and each message
// carries a full status that show() draws. After a dropped connection the browser reconnects by
// itself, so onerror only changes the mark; when the stream is closed for good, or the browser has
// no EventSource, poll() fetches /api/status every two seconds instead. The `polling` guard keeps
// a second timer from starting, and a page that has begun to poll does not go back to the stream.
// Both sources must give the same JSON, since show() reads either.
std::string_view pageScript() {
  // show() rebuilds the three tables from scratch, so no row keeps state between updates. The page
  // must have the elements it looks up: "clock", "live", a "total-" element with a child for each
  // total, and the bodies "ports", "arrivals" and "failures"; their "-empty" and "-count"
  // companions may be missing. Texts go in through textContent, so markup in a file name shows as
  // plain characters. duration() turns 75 into "1:15" and 3725 into "1:02:05"; bytes() changes
  // from B to KB at 10240, written "10.0 KB".
  return R"JS("use strict";
(function () {
  const POLL_MS = 2000;
  const byId = (id) => document.getElementById(id);
  const el = (tag, cls, text) => {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  };
  const grouped = (n) => Number(n || 0).toLocaleString("en-US");
  const duration = (s) => {
    if (s === null || s === undefined) return "";
    const two = (n) => String(n).padStart(2, "0");
    if (s < 60) return s + " s";
    if (s < 3600) return Math.floor(s / 60) + ":" + two(s % 60);
    return Math.floor(s / 3600) + ":" + two(Math.floor(s / 60) % 60) + ":" + two(s % 60);
  };
  const bytes = (b) => b < 10240 ? grouped(b) + " B"
      : b < 10 * 1024 * 1024 ? (b / 1024).toFixed(1) + " KB"
      : (b / 1048576).toFixed(1) + " MB";
  const rate = (b) => b === null || b === undefined ? ""
      : b >= 1024 ? (b / 1024).toFixed(1) + " KB/s" : Math.round(b) + " B/s";
  const cell = (row, label, cls) => {
    const td = el("td", cls);
    td.dataset.label = label;
    row.appendChild(td);
    return td;
  };
  const today = (files, failures) =>
      files + (files === 1 ? " file, " : " files, ") + failures + " failed";
  const moving = (p) => p.state === "receiving" || p.state === "sending";

  function portRow(p) {
    const tr = el("tr", "port state-" + p.state);
    const port = cell(tr, "Port");
    port.appendChild(el("b", null, p.port));
    port.appendChild(el("small", null, p.device));
    cell(tr, "State").appendChild(el("span", "badge", p.state));
    const t = cell(tr, "Transfer", "transfer");
    if (moving(p)) {
      t.appendChild(el("span", "name", p.name));
      const bar = el("progress", null, (p.percent || 0) + "%");
      bar.max = 100;
      bar.value = p.percent || 0;
      t.appendChild(bar);
      t.appendChild(el("span", "count",
          grouped(p.records) + " / " + grouped(p.records_announced) + " records"));
    } else if (p.state === "done") {
      t.appendChild(el("span", "name", p.name));
      t.appendChild(el("span", "count", grouped(p.records) + " records at " + p.done_at));
    } else if (p.state === "failed") {
      t.appendChild(el("span", "cause", p.cause));
    } else if (p.state === "gone") {
      t.appendChild(el("span", "note", "the device is not there"));
    } else if (p.state === "unserved") {
      t.appendChild(el("span", "cause", "no longer served"));
    }
    cell(tr, "Bytes", "num").textContent = moving(p) ? bytes(p.bytes) : "";
    cell(tr, "Rate", "num").textContent = moving(p) ? rate(p.bytes_per_second) : "";
    cell(tr, "Left", "num").textContent = moving(p) ? duration(p.seconds_left) : "";
    cell(tr, "Retries", "num").textContent = moving(p) ? String(p.retries) : "";
    cell(tr, "Today", "num").textContent = today(p.files_today, p.failures_today);
    return tr;
  }

  function arrivalRow(a) {
    const tr = el("tr");
    cell(tr, "Time").textContent = a.clock;
    cell(tr, "Port").textContent = a.port || "";
    const name = cell(tr, "Name", "name");
    if (a.href) {
      const link = el("a", null, a.name);
      link.href = a.href;
      link.setAttribute("download", "");
      name.appendChild(link);
    } else {
      name.textContent = a.name || "";
    }
    cell(tr, "Records", "num").textContent = grouped(a.records);
    cell(tr, "File", "path").appendChild(el("small", null, a.path || ""));
    return tr;
  }

  function failureRow(f) {
    const tr = el("tr");
    cell(tr, "Time").textContent = f.clock;
    cell(tr, "Port").textContent = f.port || "";
    cell(tr, "Name", "name").textContent = f.name || "";
    cell(tr, "Cause", "cause").textContent = f.cause;
    const where = cell(tr, "Records", "path");
    if (f.path) {
      where.appendChild(document.createTextNode(grouped(f.records) + " in "));
      where.appendChild(el("small", null, f.path));
    } else {
      where.textContent = "none kept";
    }
    return tr;
  }

  function fill(id, items, render) {
    const body = byId(id);
    body.replaceChildren(...items.map(render));
    byId(id + "-empty") && (byId(id + "-empty").hidden = items.length > 0);
    const count = byId(id + "-count");
    if (count) count.textContent = String(items.length);
  }

  function show(s) {
    byId("clock").textContent = s.clock;
    const t = s.totals;
    const totals = [["ports", t.ports], ["busy", t.busy], ["waiting", t.waiting],
                    ["gone", t.gone], ["files", t.files_today], ["failures", t.failures_today]];
    for (const [id, value] of totals) {
      byId("total-" + id).firstElementChild.textContent = grouped(value);
    }
    fill("ports", s.ports, portRow);
    fill("arrivals", s.arrivals, arrivalRow);
    fill("failures", s.failures, failureRow);
    document.body.dataset.updated = s.now;
  }

  function live(on) {
    const mark = byId("live");
    mark.className = on ? "live on" : "live off";
  }

  let polling = null;
  function poll() {
    if (polling) return;
    polling = setInterval(() => {
      fetch("/api/status", {credentials: "same-origin", cache: "no-store"})
          .then((r) => r.ok ? r.json() : Promise.reject(r.status))
          .then((s) => { show(s); live(true); })
          .catch(() => live(false));
    }, POLL_MS);
  }

  function listen() {
    if (!window.EventSource) return poll();
    const events = new EventSource("/events");
    events.onmessage = (message) => { show(JSON.parse(message.data)); live(true); };
    events.onerror = () => {
      live(false);
      // A station that refused the stream (too many listening) closes it: poll instead.
      if (events.readyState === EventSource.CLOSED) poll();
    };
  }

  document.addEventListener("DOMContentLoaded", listen);
})();
)JS";
}

}  // namespace paxlnk::web
