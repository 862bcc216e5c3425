"""lathmoor, the KeyChange value encoder, judged by an oracle of its own
written from RFC 3414 (A.2.1, A.2.2 and section 5: value = R || (MD5(old
Kul || R) XOR new Kul)), which is first held against RFC 3414 A.3.1.
Pass phrases come from the command line, the pass-phrase file, standard
input and a pseudo-terminal; secrets must stay out of the process's
command line and its debug output."""

import fcntl
import hashlib
import os
import pty
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import tools_testlib as tl  # noqa: E402

ENGINE = bytes.fromhex("8000000001020304")


def ku(phrase):
    data = phrase.encode()
    stream = (data * (1048576 // len(data) + 1))[:1048576]
    return hashlib.md5(stream).digest()


def kul(key, engine):
    return hashlib.md5(key + engine + key).digest()


def oracle_accepts(value, old, new, engine=ENGINE):
    """Whether the KeyChange value turns old's key into new's."""
    if len(value) != 32:
        return False
    r, delta = value[:16], value[16:]
    digest = hashlib.md5(kul(ku(old), engine) + r).digest()
    return bytes(a ^ b for a, b in zip(digest, delta)) == kul(ku(new), engine)


def run(tools, args, stdin=b"", env=None, timeout=60):
    e = dict(tools.env)
    if env is not None:
        e.update(env)
    p = subprocess.run([tools.path("lathmoor")] + args, input=stdin, env=e,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return tl.Result(p.returncode, p.stdout.decode("utf-8", "replace"),
                     p.stderr.decode("utf-8", "replace"))


def value_of(result):
    lines = result.out.strip().splitlines()
    text = lines[-1].split("\t")[-1] if lines else ""
    try:
        return bytes.fromhex(text)
    except ValueError:
        return b""


class Terminal:
    """lathmoor on a pseudo-terminal of its own (its controlling terminal)."""

    def __init__(self, tools, args, env):
        self.master, self.slave = os.openpty()
        self.before = termios.tcgetattr(self.slave)

        def controlling():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen([tools.path("lathmoor")] + args, env=env, stdin=self.slave,
                                     stdout=self.slave, stderr=self.slave,
                                     preexec_fn=controlling)
        self.seen = b""

    def read_until(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while text not in self.seen and time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(self.master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                self.seen += chunk
        return text in self.seen

    def echo_off(self, timeout=10):
        """Waits until the program has turned the terminal's echo off."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not termios.tcgetattr(self.slave)[3] & termios.ECHO:
                return True
            time.sleep(0.01)
        return False

    def type(self, data):
        os.write(self.master, data)

    def finish(self, timeout=60):
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = self.proc.wait()
        self.read_until(b"\0", timeout=0.3)
        after = termios.tcgetattr(self.slave)
        os.close(self.master)
        os.close(self.slave)
        return code, after


def check_oracle(c):
    c.expect("oracle: RFC 3414 A.3.1 Ku of maplesyrup",
             ku("maplesyrup").hex() == "9faf3283884e92834ebc9847d8edd963")
    c.expect("oracle: RFC 3414 A.3.1 Kul for engine 00..02",
             kul(ku("maplesyrup"), bytes(11) + b"\x02").hex() ==
             "526f5eed9fcce26f8964c2930787d82b")


def check_command_line(tools, c):
    args = ["-t", "md5", "-O", "oldpassword", "-N", "newpassword", "-E", "0x8000000001020304"]
    r = run(tools, args)
    value = value_of(r)
    c.expect("64 hex digits the oracle accepts",
             r.rc == 0 and len(r.out.strip()) == 64 and
             oracle_accepts(value, "oldpassword", "newpassword"), repr(r))
    randoms = set()
    for _ in range(20):
        randoms.add(value_of(run(tools, args))[:16])
    c.expect("20 runs give 20 different random components", len(randoms) == 20,
             "%d distinct" % len(randoms))


def check_table(tools, c, work):
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".snmp"), 0o700)
    no_dir = os.path.join(work, "nohome")
    os.mkdir(no_dir)
    phrase_file = os.path.join(home, ".snmp", "passphrase.ek")
    engine = ["-E", "0x8000000001020304"]

    def accepted(old, new):
        return lambda r: r.rc == 0 and oracle_accepts(value_of(r), old, new)

    cases = [
        ("no -t: the mandatory message, the usage on standard output, 232",
         ["-O", "oldpassword", "-N", "newpassword"], b"", None, None,
         lambda r: r.rc == 232 and r.err == "The -t option is mandatory.\n" and
         r.out.startswith("Usage: ")),
        ("-t sha256: the unrecognized transform, 255", ["-t", "sha256"], b"", None, None,
         lambda r: r.rc == 255 and r.err.startswith(
             "Unrecognized hash transform: \"sha256\".\nUsage: ") and r.out == ""),
        ("only -O and no HOME/.snmp: cannot access the directory, 255, no prompt",
         ["-t", "md5", "-O", "oldpassword"] + engine, b"newpassword\n", {"HOME": no_dir}, None,
         lambda r: r.rc == 255 and r.err == "Cannot access directory \"%s/.snmp\".\n" % no_dir
         and r.out == ""),
        ("an old phrase of 7 characters is refused",
         ["-t", "md5", "-O", "1234567", "-N", "newpassword"] + engine, b"", None, None,
         lambda r: r.rc == 255 and
         r.err == "Old passphrase must be greater than 8 characters in length.\n"),
        ("a new phrase of 7 characters is refused",
         ["-t", "md5", "-O", "oldpassword", "-N", "1234567"] + engine, b"", None, None,
         lambda r: r.rc == 255 and
         r.err == "New passphrase must be greater than 8 characters in length.\n"),
        ("phrases of 8 characters are accepted",
         ["-t", "md5", "-O", "12345678", "-N", "abcdefgh"] + engine, b"", None, None,
         accepted("12345678", "abcdefgh")),
        ("a two-line pass-phrase file gives both phrases",
         ["-t", "md5"] + engine, b"", {"HOME": home}, "fileold1\nfilenew22\n",
         accepted("fileold1", "filenew22")),
        ("one line in the file, the new phrase from standard input after its prompt",
         ["-t", "md5"] + engine, b"stdinnew1\n", {"HOME": home}, "fileold1\n",
         lambda r: accepted("fileold1", "stdinnew1")(r) and
         r.out.startswith("New passphrase: \n")),
        ("-f reads both from standard input, -P without prompts, -V without line ends",
         ["-t", "md5", "-f", "-P", "-V", "-O", "ignored1", "-N", "ignored2"] + engine,
         b"forcedold\nforcednew\n", {"HOME": home}, "fileold1\nfilenew22\n",
         lambda r: r.rc == 0 and oracle_accepts(bytes.fromhex(r.out.strip()), "forcedold",
                                                "forcednew")),
        ("end of input at a prompt: Aborted..., 1",
         ["-t", "md5", "-f"] + engine, b"onlyold12\n", {"HOME": home}, None,
         lambda r: r.rc == 1 and "Aborted...\n" in r.err),
        ("-v: the hash, the file's one line and the labelled value",
         ["-t", "md5", "-v"] + engine, b"stdinnew1\n", {"HOME": home}, "fileold1\n",
         lambda r: r.rc == 0 and "Hash:\t\tusmHMACMD5AuthProtocol\n" in r.err and
         "Only one line in file \"%s\"...\n" % phrase_file in r.err and
         r.out.splitlines()[-1].startswith("KeyChange string:\t")),
        ("-v with an empty file: both phrases asked for",
         ["-t", "md5", "-v"] + engine, b"stdinold1\nstdinnew1\n", {"HOME": home}, "",
         lambda r: accepted("stdinold1", "stdinnew1")(r) and
         "Passphrase file \"%s\" is empty...\n" % phrase_file in r.err),
        ("-h: the full help on standard output, 0", ["-h"], b"", {"HOME": home}, None,
         lambda r: r.rc == 0 and "\ta) Commandline options,\n\tb) The file \"%s/.snmp/"
         "passphrase.ek\",\n" % home in r.out),
        ("an unknown option: the full help, 1", ["-q"], b"", {"HOME": home}, None,
         lambda r: r.rc == 1 and "Only -t is mandatory." in r.out),
    ]
    for what, args, stdin, env, file_text, ok in cases:
        if file_text is None:
            if os.path.exists(phrase_file):
                os.unlink(phrase_file)
        else:
            with open(phrase_file, "w") as f:
                f.write(file_text)
        r = run(tools, args, stdin=stdin, env=env)
        c.expect(what, ok(r), repr(r))
    if os.path.exists(phrase_file):
        os.unlink(phrase_file)


def check_terminal(tools, c, work):
    # The file gives one line, which -O overrides: only the new phrase is
    # asked for.
    home = os.path.join(work, "terminal-home")
    os.makedirs(os.path.join(home, ".snmp"), 0o700)
    with open(os.path.join(home, ".snmp", "passphrase.ek"), "w") as f:
        f.write("fileold1\n")
    env = dict(tools.env, HOME=home)
    engine = ["-E", "0x8000000001020304"]
    erase = termios.tcgetattr(sys.stdin.fileno())[6][termios.VERASE] \
        if os.isatty(0) else b"\x7f"
    t = Terminal(tools, ["-t", "md5", "-O", "oldpassword"] + engine, env)
    prompted = t.read_until(b"New passphrase: ") and t.echo_off()
    # The command line no longer shows the old phrase while the prompt waits.
    with open("/proc/%d/cmdline" % t.proc.pid, "rb") as f:
        cmdline = f.read()
    t.type(b"abcdefghiX" + erase + b"j\n")
    code, after = t.finish()
    out = t.seen.decode("latin-1")
    c.expect("terminal: prompted with echo off", prompted, repr(out))
    c.expect("terminal: the command line holds no pass phrase while it waits",
             b"oldpassword" not in cmdline, repr(cmdline))
    c.expect("terminal: nothing typed echoes", "abcdefghi" not in out, repr(out))
    value = bytes.fromhex(out.strip().splitlines()[-1]) if code == 0 else b""
    c.expect("terminal: the erase key edits the line (the value is for abcdefghij)",
             code == 0 and oracle_accepts(value, "oldpassword", "abcdefghij"), repr(out))
    c.expect("terminal: the mode is as before", after == t.before)

    t = Terminal(tools, ["-t", "md5", "-O", "oldpassword"] + engine, env)
    prompted = t.read_until(b"New passphrase: ") and t.echo_off()
    t.type(b"abc\x03")
    code, after = t.finish()
    c.expect("terminal: Ctrl-C at the prompt ends the run by its signal",
             prompted and code == -signal.SIGINT, "code %r" % code)
    c.expect("terminal: the mode is as before after Ctrl-C", after == t.before)


def check_secrets(tools, c):
    r = run(tools, ["-t", "md5", "-O", "oldpassword", "-N", "newpassword", "-E",
                    "0x8000000001020304", "-D"])
    keys = [ku("oldpassword"), ku("newpassword"), kul(ku("oldpassword"), ENGINE),
            kul(ku("newpassword"), ENGINE)]
    text = r.err.lower().replace(" ", "").replace(":", "")
    c.expect("-D: traces written", r.rc == 0 and "lathmoor" in r.err, repr(r))
    c.expect("-D: no pass phrase and no key in the traces",
             "oldpassword" not in r.err and "newpassword" not in r.err and
             not any(k.hex() in text for k in keys), r.err[-2000:])


def main():
    opts = tl.arguments()
    work = tempfile.mkdtemp(prefix="varlune-keychange-")
    try:
        os.chmod(work, 0o755)
        tools = tl.Tools(opts.tools, opts.mibs, work)
        c = tl.Checks()
        check_oracle(c)
        check_command_line(tools, c)
        check_table(tools, c, work)
        check_terminal(tools, c, work)
        check_secrets(tools, c)
        return c.finish()
    finally:
        import shutil
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
