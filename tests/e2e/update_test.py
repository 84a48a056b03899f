"""The panel's update: packages made here, signed here, installed by the distribution's own package manager."""
import functools
import http.server
import os
import shutil
import subprocess
import threading

import panel
from panel import PanelTest, settings, shell, text, write

PLACE = "/root/packages"
REAL = "/opt/zvtaskq.real"
SUCCESS = "Update of software successfull!"
DENIED = "Request to update denied: software is up to date at version 1.50.1"
ANSWERS = '[ "$1" != --version ] || { echo %s; exit; }\nexec ' + REAL + ' "$@"\n'


class Update(PanelTest):
    def setUp(self):
        super().setUp()
        self.administrator()
        self.service("zorvane")
        shell("rm -rf {0} /root/keys; mkdir -p {0} /root/keys; chmod 700 /root/keys; dpkg --purge zvtaskq 2>/dev/null; true".format(PLACE))
        shutil.copy(panel.PROGRAM, REAL)
        self.addCleanup(shell, "dpkg --purge zvtaskq >/dev/null 2>&1; cp %s %s" % (REAL, panel.PROGRAM))
        for name in ("ours", "others"):
            self.gpg("--quick-gen-key", name, "ed25519", "sign", "never")
            self.gpg("--output", "%s/%s.gpg" % (PLACE, name), "--export", name)
        self.gpg("--armor", "--output", PLACE + "/ours.asc", "--export", "ours")
        settings(update_key=PLACE + "/ours.gpg")

    def gpg(self, *words):
        subprocess.run(["gpg", "--homedir", "/root/keys", "--batch", "--quiet", "--yes", "--passphrase", "", "--pinentry-mode", "loopback", *words],
                       check=True, stderr=subprocess.DEVNULL)

    def package(self, version, body, key="ours", name="zvtaskq", armour=False):
        """A signed package of a program with this body; its path."""
        tree = PLACE + "/tree"
        shutil.rmtree(tree, ignore_errors=True)
        os.makedirs(tree + "/DEBIAN")
        os.makedirs(tree + panel.PANEL)
        write(tree + "/DEBIAN/control", "Package: %s\nVersion: %s\nArchitecture: all\nMaintainer: us <us@panel.example>\nDescription: panel\n" % (name, version))
        write(tree + panel.PROGRAM, "#!/bin/sh\n" + body, "root", 0o755)
        path = "%s/%s.deb" % (PLACE, version)
        shell("dpkg-deb --root-owner-group --build %s %s >/dev/null" % (tree, path))
        self.gpg("--local-user", key, *(["--armor"] if armour else []), "--output", path + (".asc" if armour else ".sig"), "--detach-sign", path)
        return path

    def update(self, package):
        settings(update_package=package)
        shell(": > %s; : > %s; rm -rf %s/*" % (panel.QUEUE, self.calls, panel.LOGS))
        self.queue("action=update&value=program")
        self.run_program()

    def installed(self):
        outcome = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "zvtaskq"], capture_output=True, encoding="ascii", check=False)
        return outcome.stdout

    def denied(self, package):
        self.update(package)
        self.assertLogged(DENIED, "system", times=1)
        self.assertLogged("Waiting a random number of seconds (", "system", times=1)
        self.assertEqual(self.service_calls(), ["zorvane restart"])

    def refused(self, package, why, before):
        notices = len(self.notices())
        self.update(package)
        self.assertLogged("Unable to Update the software!: ", times=1)
        self.assertEqual(len(self.notices()), notices + 1)
        self.assertEqual(self.notices()[-1][0], "Unable to Update the software!")
        self.assertIn(why, self.notices()[-1][1])
        self.assertEqual(self.installed(), before)

    def succeeds(self, package, version):
        self.update(package)
        self.assertLogged(SUCCESS, "system", times=1)
        self.assertEqual((self.installed(), self.service_calls()), (version, ["zorvane restart"]))

    def test_packages(self):
        self.denied(None)
        self.denied(self.package("1.50.1-9", ANSWERS % "1.50.1"))
        good = self.package("1.50.2-1", ANSWERS % "1.50.2")
        self.refused(self.package("1.50.9", ANSWERS % "1.50.9", key="others"), "it is not signed by the key", "")
        self.refused(self.package("1.50.8", ANSWERS % "1.50.8", name="bash"), "it is a package of bash", "")
        shell("cp {0} {1}/bad.deb; cp {0}.sig {1}/bad.deb.sig; echo >> {1}/bad.deb".format(good, PLACE))
        self.refused(PLACE + "/bad.deb", "it is not signed by the key", "")
        shell("chmod 666 %s/ours.gpg" % PLACE)
        self.refused(good, "is no file that root or the panel alone can change", "")
        shell("chmod 600 %s/ours.gpg" % PLACE)
        self.refused("http://panel.example/1.deb", "it is neither of https nor on this machine", "")

        self.succeeds(good, "1.50.2-1")
        self.denied(good)
        # What does not run is not installed; what does not run where it stands is taken back.
        self.refused(self.package("1.50.3-1", "exit 1\n"), " does not answer", "1.50.2-1")
        self.assertEqual(self.service_calls(), ["zorvane restart"])
        placed = '[ "$0" != %s ] || [ "$1" != --version ] || exit 1\n' % panel.PROGRAM + ANSWERS % "1.50.4"
        self.refused(self.package("1.50.4-1", placed), "does not answer; the package of before was put back, version 1.50.2-1", "1.50.2-1")
        # An update is judged by it, whatever is set here.
        settings(nginx=1, nginx_proxy=1)
        shell("chmod 755 {0}/conf; chmod 644 {0}/conf/*".format(panel.PANEL))
        for user in ("root", "nobody"):
            said = subprocess.check_output(["setpriv", "--reuid=" + user, "--clear-groups", REAL, "--version"], encoding="ascii")
            self.assertEqual(said, "1.50.1\n", user)
        settings(nginx=None, nginx_proxy=None)
        self.assertEqual((self.run_program("--version"), self.service_calls()), ("1.50.2\n", ["zorvane restart"]))

    def test_by_url(self):
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *_):
                pass
        handler = functools.partial(Quiet, directory=PLACE)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.package("1.50.5", ANSWERS % "1.50.5", armour=True)
        settings(update_key=PLACE + "/ours.asc")
        self.refused("http://127.0.0.1:%d/none.deb" % server.server_port, "none.deb cannot be fetched: the server answers with an error (status 400 or above)", "")
        # A name and a password are for the server alone, wherever the real host stands.
        seen = "/tmp/curl.seen"
        self.stand_in("/usr/bin/curl", "tr '\\0' ' ' </proc/$$/cmdline >>%s\nexec /usr/bin/curl.kept \"$@\"\n" % seen)
        self.refused("http://me:sec\"ret@127.0.0.1:%d/none.deb" % server.server_port, "http://127.0.0.1:%d/none.deb cannot" % server.server_port, "")
        self.assertNotIn("me:", text(seen) + self.notices()[-1][1] + self.log())
        self.refused("http://localhost:sec@panel.example/1.deb", "http://panel.example/1.deb is not fetched: it is neither of https", "")
        self.succeeds("http://me:secret@127.0.0.1:%d/1.50.5.deb" % server.server_port, "1.50.5")
        self.assertIn("--config -", text(seen))


if __name__ == "__main__":
    panel.main()
