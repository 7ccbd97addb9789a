#!/usr/bin/env python3
"""The web view in a real browser: the headless program serves a folder with loaded printers, and Chromium
(headless, driven by Selenium) logs in, reads the table, sorts it, filters it, draws the statistics chart, shows
a hostile printer name as text and logs out. One printer is a network printer polled over SNMP (a real snmpsimd
agent serving a recorded walk): its toner column and low-toner mark show as in the window.

Usage: web_view_test.py PROGRAM
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

PROGRAM = None
PASSWORD = "пароль веба"
HOSTILE_COMPUTER = "<script>"
HOSTILE_PRINTER = "<img src=x onerror=alert(1)>"
WAIT = 30
# The loads below write report files and load them at once: the settle window that passes over files still
# being written would skip them all.
ENV = dict(os.environ, PAGETALLY_SETTLE_MS="0")


TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The network printer's walk: sysName "Принтер-бух", 5120 pages, black toner at 8 % (low at the default 10 %).
NETWORK_WALK = os.path.join(TESTS, "data", "snmp", "cyrillic.snmprec")
NETWORK_PRINTER = "Принтер-бух"
NETWORK_TONER = "Чёрный 8 %"


def start_agent(folder):
    """An snmpsimd agent on a free loopback UDP port serving the network printer's walk; returns (process, address)
    once it answers."""
    data = os.path.join(folder, "data")
    cache = os.path.join(folder, "cache")
    os.makedirs(data)
    os.makedirs(cache)
    shutil.copy(NETWORK_WALK, os.path.join(data, "public.snmprec"))
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        address = f"127.0.0.1:{probe.getsockname()[1]}"
    args = ["/usr/bin/snmpsimd", "--data-dir=" + data, "--cache-dir=" + cache, "--logging-method=null",
            "--v2c-arch", "--agent-udpv4-endpoint=" + address]
    if os.geteuid() == 0:
        # snmpsimd refuses to run as root: it drops to nobody, who must read the walk and write the cache.
        args += ["--process-user=nobody", "--process-group=nogroup"]
        for root, dirs, files in os.walk(folder):
            for name in dirs + files:
                os.chmod(os.path.join(root, name), 0o777)
        os.chmod(folder, 0o777)
    agent = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        answer = subprocess.run(["snmpget", "-v2c", "-c", "public", "-t", "0.5", "-r", "0", address,
                                 "1.3.6.1.2.1.1.1.0"], capture_output=True, text=True, timeout=10)
        if answer.returncode == 0:
            return agent, address
    agent.kill()
    raise AssertionError("the SNMP agent did not answer: " + agent.stderr.read())


def run(args, stdin=None):
    result = subprocess.run([PROGRAM, *args], input=stdin, capture_output=True, text=True, timeout=60,
                            env=ENV)
    if result.returncode != 0:
        raise AssertionError(f"{args}: exit {result.returncode}: {result.stderr}")
    return result.stdout


class WebViewInChromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="pt-web-browser-")
        cls.agentFolder = tempfile.mkdtemp(prefix="pt-web-snmp-")
        cls.agent, agentAddress = start_agent(cls.agentFolder)
        data = os.path.join(cls.home, "data")
        with open(os.path.join(cls.home, "system.ini"), "w", encoding="utf-8") as f:
            f.write(f"[bd]\r\nadress_t={data}\r\n[web]\r\nactive=true\r\nport=0\r\naddress=127.0.0.1\r\n"
                    f"[snmp]\r\nprinters={agentAddress}\r\ntimeout_ms=2000\r\nretries=0\r\n")
        run(["--home", cls.home, "--web-password"], stdin=PASSWORD + "\n")
        cls.printers = [("PC1", "HP LaserJet"), ("PC2", "Canon"), (HOSTILE_COMPUTER, HOSTILE_PRINTER)]
        for counters in ((1000, 500, 70), (1250, 640, 75)):  # two loads: pages for today's statistics
            for (computer, printer), total in zip(cls.printers, counters):
                os.makedirs(os.path.join(data, computer), exist_ok=True)
                with open(os.path.join(data, computer, printer + ".txt"), "w", encoding="utf-8") as f:
                    f.write(f"{total}\r\n")
            run(["--home", cls.home, "--load"])
        today = time.strftime("%Y-%m-%d")
        cls.statsTotal = run(["--home", cls.home, "--stats", today, today]).splitlines()[-1].split("\t")[-1]

        cls.server = subprocess.Popen([PROGRAM, "--home", cls.home, "--headless"], stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True, env=ENV)
        port = []
        ready = threading.Event()

        def read():
            for line in cls.server.stdout:
                found = re.search(r"web: listening on 127\.0\.0\.1:(\d+)", line)
                if found:
                    port.append(found.group(1))
                    ready.set()

        threading.Thread(target=read, daemon=True).start()
        if not ready.wait(WAIT):
            cls.server.kill()
            raise AssertionError("the program did not say where the web view listens: " + cls.server.stderr.read())
        cls.base = f"http://127.0.0.1:{port[0]}"

        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         "--window-size=1280,900", "--user-data-dir=" + os.path.join(cls.home, "chromium")):
            options.add_argument(argument)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
        cls.browser = webdriver.Chrome(service=service, options=options)
        cls.browser.set_page_load_timeout(WAIT)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.terminate()
        cls.server.wait(WAIT)
        cls.agent.terminate()
        cls.agent.wait(WAIT)
        shutil.rmtree(cls.home, ignore_errors=True)
        shutil.rmtree(cls.agentFolder, ignore_errors=True)

    def wait(self, condition, message):
        return WebDriverWait(self.browser, WAIT).until(condition, message)

    def rows(self):
        return [r for r in self.browser.find_elements(By.CSS_SELECTOR, "#printers tbody tr") if r.is_displayed()]

    def column(self, index):
        return [r.find_elements(By.TAG_NAME, "td")[index].text for r in self.rows()]

    @staticmethod
    def files_only(names):
        """The names without the network printer's, whose place among Latin names the sort order decides."""
        return [n for n in names if n != NETWORK_PRINTER]

    def login(self, password):
        field = self.wait(EC.presence_of_element_located((By.ID, "password")), "no password field")
        field.clear()
        field.send_keys(password)
        self.browser.find_element(By.ID, "login-button").click()

    def test_a_session_from_login_to_logout(self):
        b = self.browser
        # Without a session the pages lead to the login.
        b.get(self.base + "/printers")
        self.wait(EC.url_to_be(self.base + "/login"), "no redirect to the login page")
        self.login("неверный")
        self.wait(EC.text_to_be_present_in_element((By.ID, "login-message"), "Неверный пароль"),
                  "a wrong password was not refused")

        self.login(PASSWORD)
        self.wait(EC.url_to_be(self.base + "/printers"), "the login did not lead to the printers")
        b.get_log("browser")  # from here on, the browser must report no error
        self.wait(lambda d: len(self.rows()) == 4, "the table does not show the four loaded printers")
        titles = [th.text for th in b.find_elements(By.CSS_SELECTOR, "#printers thead th")]
        self.assertEqual(titles[:3], ["№", "Имя компьютера", "Имя принтера"])
        self.assertEqual(sorted(self.column(2)), sorted([p for _, p in self.printers] + [NETWORK_PRINTER]))
        self.assertIn("Сколько принтеров в базе: 4", b.find_element(By.ID, "figures").text)

        # The network printer: the toner column after the nine, its low toner marked as in the window, its
        # details beside the warning; the other printers have an empty toner cell.
        self.assertEqual(len(titles), 10)
        self.assertEqual(titles[9], "Тонер")
        self.assertEqual(b.find_elements(By.CSS_SELECTOR, "#printers th.sortable[data-column='9']"), [])
        network = [r for r in self.rows() if r.find_elements(By.TAG_NAME, "td")[2].text == NETWORK_PRINTER][0]
        cells = network.find_elements(By.TAG_NAME, "td")
        self.assertTrue(cells[0].text.startswith("⚠"), cells[0].text)  # the warning's mark
        self.assertEqual(cells[1].text, "Сеть")
        self.assertEqual(cells[4].text, "5120")
        self.assertEqual(cells[9].text, NETWORK_TONER)
        self.assertIn("toner-low", cells[9].get_attribute("class"))
        self.assertIn("warned", network.get_attribute("class"))
        tip = network.get_attribute("title")
        self.assertTrue(tip.startswith("мало тонера: " + NETWORK_TONER), tip)
        self.assertIn("Серийный номер: KNX01234", tip)
        others = [r.find_elements(By.TAG_NAME, "td")[9] for r in self.rows() if r != network]
        self.assertEqual([c.text for c in others], ["", "", ""])
        self.assertEqual([c for c in others if "toner-low" in c.get_attribute("class")], [])

        # The hostile names are text: no element made from them, no script run.
        self.assertIn(HOSTILE_COMPUTER, self.column(1))
        self.assertIn(HOSTILE_PRINTER, self.column(2))
        self.assertEqual(b.find_elements(By.CSS_SELECTOR, "#printers img, #printers script"), [])
        with self.assertRaises(NoAlertPresentException):
            b.switch_to.alert.text

        # Sorting by a title, then the other way, then back to "№".
        b.find_element(By.CSS_SELECTOR, "#printers th[data-column='2']").click()
        self.wait(EC.presence_of_element_located((By.CSS_SELECTOR, "#printers th.sorted-asc[data-column='2']")),
                  "no ascending mark on the title")
        self.assertEqual(self.files_only(self.column(2)), [HOSTILE_PRINTER, "Canon", "HP LaserJet"])
        b.find_element(By.CSS_SELECTOR, "#printers th[data-column='2']").click()
        self.wait(EC.presence_of_element_located((By.CSS_SELECTOR, "#printers th.sorted-desc[data-column='2']")),
                  "no descending mark on the title")
        self.assertEqual(self.files_only(self.column(2)), ["HP LaserJet", "Canon", HOSTILE_PRINTER])
        b.find_element(By.CSS_SELECTOR, "#printers th[data-column='0']").click()
        self.wait(lambda d: not d.find_elements(By.CSS_SELECTOR, "#printers th.sorted-desc"), "sorting did not end")
        self.assertEqual([n.replace("⚠ ", "") for n in self.column(0)], ["1", "2", "3", "4"])
        # The toner stays with its printer whatever the order.
        self.assertEqual(self.column(9)[self.column(2).index(NETWORK_PRINTER)], NETWORK_TONER)

        # The filter box.
        b.find_element(By.ID, "filter").send_keys("canon")
        self.wait(lambda d: len(self.rows()) == 1, "the filter left other rows")
        self.assertEqual(self.column(2), ["Canon"])

        # The statistics: the chart is drawn and the total is that of --stats.
        b.find_element(By.CSS_SELECTOR, "nav a[data-page='stats']").click()
        self.wait(EC.presence_of_element_located((By.CSS_SELECTOR, "#chart-svg rect.bar")), "no chart drawn")
        bars = b.find_elements(By.CSS_SELECTOR, "#chart-svg rect.bar")
        self.assertTrue(all(float(bar.get_attribute("height")) > 0 for bar in bars))
        self.assertEqual(b.find_element(By.ID, "stats-total").text, self.statsTotal)
        names = [r.find_element(By.TAG_NAME, "td").text for r in
                 b.find_elements(By.CSS_SELECTOR, "#stats-table tbody tr")]
        self.assertIn(HOSTILE_COMPUTER + "\\" + HOSTILE_PRINTER, names)
        self.assertEqual(b.find_elements(By.CSS_SELECTOR, "#stats-table img, #chart img"), [])

        for page, marker in (("warnings", "#content"), ("journal", "#journal")):
            b.find_element(By.CSS_SELECTOR, f"nav a[data-page='{page}']").click()
            self.wait(EC.presence_of_element_located((By.CSS_SELECTOR, marker)), f"the {page} page did not load")
            self.wait(lambda d: not d.find_elements(By.CSS_SELECTOR, ".loading"), f"the {page} page stayed loading")

        # The organisation's page: this folder names no central server, and the page says so.
        b.find_element(By.CSS_SELECTOR, "nav a[data-page='org']").click()
        self.wait(EC.presence_of_element_located((By.ID, "org-not-configured")), "the org page did not say why")
        self.assertIn("Центральный сервер не настроен", b.find_element(By.ID, "org-not-configured").text)

        # Nothing the policy refused, no script error.
        problems = [e["message"] for e in b.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(problems, [])

        # Logging out ends the session.
        b.find_element(By.ID, "logout").click()
        self.wait(EC.url_to_be(self.base + "/login"), "the logout did not lead to the login")
        b.get(self.base + "/stats")
        self.wait(EC.url_to_be(self.base + "/login"), "the session outlived the logout")


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
