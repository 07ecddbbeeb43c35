#!/usr/bin/env python3
"""Drives Debian's chromium, headless, through chromedriver (the WebDriver
protocol is plain HTTP and JSON, so the standard library is enough), for the
tests of the bridge's web page.

    page_driver.py URL COMMANDS...

Commands, run in order; each prints one line:
    size W H              the window's inner size
    wait TEXT SECONDS     waits until the page's text holds TEXT; prints the seconds it took
    gone TEXT SECONDS     waits until it no longer does
    text                  the page's text, one line with \\n escaped
    until SCRIPT VALUE SECONDS
                          waits until the JavaScript expression's value, as text,
                          is VALUE; prints the seconds it took and the time
                          (seconds since the epoch) it was seen
    eval SCRIPT           the value of a JavaScript expression
    click SELECTOR        clicks the first element the CSS selector finds
    shot FILE             a screenshot, as PNG
    scheme light|dark     the colour scheme the page is told the system prefers
    pause SECONDS
Exits 1 when a wait runs out.
"""
import base64
import json
import os
import socket
import subprocess
import sys
import time
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    def __init__(self):
        self.port = free_port()
        self.process = subprocess.Popen(
            ["chromedriver", "--port=%d" % self.port, "--allowed-ips=127.0.0.1"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while True:
            try:
                self.call("GET", "/status")
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        options = {"binary": "/usr/bin/chromium",
                   "args": ["--headless=new", "--no-sandbox", "--disable-gpu",
                            "--disable-dev-shm-usage", "--hide-scrollbars"]}
        session = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "browserName": "chrome", "goog:chromeOptions": options}}})
        self.session = "/session/" + session["sessionId"]

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path), data=data,
                                         method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=60) as answer:
            return json.loads(answer.read().decode())["value"]

    def run(self, script):
        return self.call("POST", self.session + "/execute/sync", {"script": script, "args": []})

    def text(self):
        return self.run("return document.body.innerText;")

    def close(self):
        try:
            self.call("DELETE", self.session)
        finally:
            self.process.terminate()
            self.process.wait(10)


def main(argv):
    url, commands = argv[1], argv[2:]
    driver = Driver()
    ok = True
    try:
        driver.call("POST", driver.session + "/url", {"url": url})
        i = 0
        while i < len(commands):
            c = commands[i]
            if c == "size":
                w, h = int(commands[i + 1]), int(commands[i + 2])
                driver.call("POST", driver.session + "/window/rect", {"width": w, "height": h})
                # The inner size is what a phone's screen is.
                inner = driver.run("return [window.innerWidth, window.innerHeight];")
                driver.call("POST", driver.session + "/window/rect",
                            {"width": 2 * w - inner[0], "height": 2 * h - inner[1]})
                print("size", driver.run("return window.innerWidth + 'x' + window.innerHeight;"))
                i += 3
            elif c in ("wait", "gone"):
                text, seconds = commands[i + 1], float(commands[i + 2])
                start = time.time()
                while (text in driver.text()) != (c == "wait"):
                    if time.time() - start > seconds:
                        ok = False
                        break
                    time.sleep(0.05)
                print(c, "%.2f" % (time.time() - start) if ok else "timeout")
                if not ok:
                    print("page:", json.dumps(driver.text()))
                    break
                i += 3
            elif c == "until":
                script, value, seconds = commands[i + 1], commands[i + 2], float(commands[i + 3])
                start = time.time()
                got = None
                while True:
                    got = driver.run("return String(" + script + ");")
                    if got == value or time.time() - start > seconds:
                        break
                    time.sleep(0.02)
                ok = got == value
                print("until", "%.2f %.3f" % (time.time() - start, time.time()) if ok
                      else "timeout " + json.dumps(got))
                if not ok:
                    break
                i += 4
            elif c == "text":
                print(json.dumps(driver.text()))
                i += 1
            elif c == "eval":
                print(json.dumps(driver.run("return " + commands[i + 1] + ";")))
                i += 2
            elif c == "click":
                driver.run("document.querySelector(%s).click();" % json.dumps(commands[i + 1]))
                print("clicked")
                i += 2
            elif c == "shot":
                png = base64.b64decode(driver.call("GET", driver.session + "/screenshot"))
                with open(commands[i + 1], "wb") as f:
                    f.write(png)
                print("shot", len(png))
                i += 2
            elif c == "scheme":
                feature = {"name": "prefers-color-scheme", "value": commands[i + 1]}
                driver.call("POST", driver.session + "/goog/cdp/execute",
                            {"cmd": "Emulation.setEmulatedMedia",
                             "params": {"features": [feature]}})
                print("scheme", driver.run(
                    "return matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';"))
                i += 2
            elif c == "pause":
                time.sleep(float(commands[i + 1]))
                i += 2
            else:
                raise SystemExit("unknown command " + c)
    finally:
        driver.close()
    sys.stdout.flush()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
