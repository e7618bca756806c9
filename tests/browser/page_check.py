#!/usr/bin/env python3
"""The status page in headless Chromium against a station serving paxterms:

- loaded while a paxterm sends 2,000 records, the port's progress advances without a reload,
  and the arrival appears in today's list when the transfer ends;
- names announced with HTML in them show as text: no element is made of them, no script runs,
  and the page breaks none of its own Content-Security-Policy;
- screenshots at 390 x 844 (a phone) and 1280 x 800, kept in --artefacts;
- with scripts off, the page as served shows the same and reloads itself every few seconds.
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

from station_web import Station, skip

HOSTILE = ["<img src=x>", "<script>x"]
REFUSED = "BAD\x01.TXT"  # a control byte: the station refuses the name and the transfer fails


def browser(user_data):
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        skip("python3-selenium is not installed (scripts/setup installs it)")
    chromium = shutil.which("chromium")
    driver = shutil.which("chromedriver")
    if chromium is None or driver is None:
        skip("chromium and chromium-driver are not installed (scripts/setup installs them)")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + user_data, "--window-size=1280,800"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(driver), options=options)


def viewport(driver, width, height, mobile):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1,
                            "mobile": mobile})


def progress_of(driver, port):
    """The port's progress bar value and records text, or None when its row shows none."""
    return driver.execute_script(
        "for (const row of document.querySelectorAll('#ports tr')) {"
        "  if (row.querySelector('b').textContent !== arguments[0]) continue;"
        "  const bar = row.querySelector('progress');"
        "  return bar ? [bar.value, row.querySelector('.count').textContent] : null;"
        "}"
        "return null;", port)


def arrival_names(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('#arrivals td.name')].map(c => c.textContent);")


def wait_for(what, condition, limit):
    from selenium.common.exceptions import StaleElementReferenceException
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            value = condition()
        except StaleElementReferenceException:
            value = None  # the page was replaced between finding an element and reading it
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("not within %s s: %s" % (limit, what))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--paxlnk", required=True)
    parser.add_argument("--paxterm", required=True)
    parser.add_argument("--artefacts", required=True)
    parser.add_argument("--web", type=int, default=1)
    args = parser.parse_args()
    if not args.web:
        skip("paxlnk is built without its status page (no cpp-httplib)")
    os.makedirs(args.artefacts, exist_ok=True)
    user_data = tempfile.mkdtemp(prefix="paxlnk-chromium-")
    driver = browser(user_data)
    station = Station(args.paxlnk, args.paxterm, 4)
    try:
        # The page is loaded first, with the ports waiting; then the terminals come.
        viewport(driver, 1280, 800, False)
        driver.get(station.url)
        wait_for("the page listening", lambda: driver.execute_script(
            "return document.getElementById('live').classList.contains('on');"), 10)
        driver.execute_script("window.loadedOnce = true;")

        station.send(1, 2000, "STOCK.DAT", baud=115200)  # about ten seconds
        station.send(2, 3, HOSTILE[0])
        station.send(3, 2, REFUSED)  # the station refuses its name: a failure
        seen = []
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            progress = progress_of(driver, "COM1")
            if progress is not None and (not seen or progress != seen[-1]):
                seen.append(progress)
            if "STOCK.DAT" in arrival_names(driver):
                break
            if len(seen) == 4:
                driver.save_screenshot(os.path.join(args.artefacts,
                                                    "status-page-1280x800-transfer.png"))
            if len(seen) == 6:
                viewport(driver, 390, 844, True)
                driver.save_screenshot(os.path.join(args.artefacts,
                                                    "status-page-390x844-transfer.png"))
                viewport(driver, 1280, 800, False)
            time.sleep(0.1)
        values = [value for value, _ in seen]
        print("the progress the page showed, without a reload:", seen)
        if len(values) < 3 or values != sorted(values) or values[-1] <= values[0]:
            raise AssertionError("the progress did not advance on the page: %r" % (seen,))
        if "STOCK.DAT" not in arrival_names(driver):
            raise AssertionError("the arrival did not appear: %r" % arrival_names(driver))
        if not driver.execute_script("return window.loadedOnce === true;"):
            raise AssertionError("the page was loaded again")

        failures = wait_for("the refused name among today's failures", lambda: driver.execute_script(
            "return [...document.querySelectorAll('#failures tr')].map(r => r.textContent);"), 20)
        if not any("BAD\\x01.TXT" in row and "control characters" in row for row in failures):
            raise AssertionError("the failure shows as %r" % failures)

        # A second hostile name, on a port of its own, while the page is open.
        station.send(4, 2, HOSTILE[1])
        for name in HOSTILE:
            wait_for("the arrival of %r" % name, lambda: name in arrival_names(driver), 30)
        made = driver.execute_script(
            "return document.querySelectorAll('main img, main script, body script:not([src])')"
            ".length;")
        if made != 0:
            raise AssertionError("%d elements were made of the names" % made)
        # And the same names in the page as served, before any script ran.
        driver.execute_script("window.ranScript = false;")
        driver.get(station.url)
        for name in HOSTILE:
            wait_for("%r shown as text after a reload" % name,
                     lambda: name in arrival_names(driver), 10)
        made = driver.execute_script("return document.querySelectorAll('main img').length;")
        if made != 0:
            raise AssertionError("%d elements were made of the names in the served page" % made)
        try:
            alert = driver.switch_to.alert
            raise AssertionError("a script of the names ran: " + alert.text)
        except AssertionError:
            raise
        except Exception:
            pass
        complaints = [entry for entry in driver.get_log("browser")
                      if entry["level"] == "SEVERE" and "/events" not in entry["message"]]
        if complaints:
            raise AssertionError("the browser complained: %r" % complaints)

        viewport(driver, 1280, 800, False)
        driver.save_screenshot(os.path.join(args.artefacts, "status-page-1280x800.png"))
        viewport(driver, 390, 844, True)
        time.sleep(0.3)
        driver.save_screenshot(os.path.join(args.artefacts, "status-page-390x844.png"))
        wide = driver.execute_script(
            "return document.documentElement.scrollWidth > window.innerWidth + 1;")
        if wide:
            raise AssertionError("at 390 px the page is wider than the screen")
        print("screenshots in", args.artefacts)

        # Scripts off: the page as served has today's arrivals, and its clock moves on by its
        # reloads alone.
        from selenium.webdriver.common.by import By
        viewport(driver, 1280, 800, False)
        driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": True})
        driver.get(station.url)
        served = driver.find_element(By.ID, "arrivals").text
        for name in ["STOCK.DAT"] + HOSTILE:
            if name not in served:
                raise AssertionError("%r not in the page as served: %r" % (name, served))
        if "on" in driver.find_element(By.ID, "live").get_attribute("class").split():
            raise AssertionError("the page's script ran with scripts off")
        first = driver.find_element(By.ID, "clock").text
        wait_for("the page reloading itself with scripts off",
                 lambda: driver.find_element(By.ID, "clock").text != first, 15)
    except BaseException:
        station.stop()
        print(station.diagnostics())
        driver.quit()
        station.remove()
        shutil.rmtree(user_data, ignore_errors=True)
        raise
    station.stop()
    driver.quit()
    station.remove()
    shutil.rmtree(user_data, ignore_errors=True)


if __name__ == "__main__":
    main()
