"""A tool run by a user who may not write the persistent folder: the answer
is printed alone, and the skipped store shows only in the debug trace. Run
as root, the tools drop to nobody (a folder's mode does not stop root);
otherwise the folder is made unwritable."""

import os
import shutil
import stat
import sys

import tools_testlib
from tools_testlib import target, version_args


def as_other_user():
    """The command prefix that runs a tool as a user who is not root."""
    if os.geteuid() != 0:
        return []
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        raise tools_testlib.AgentUnavailable("running as root without setpriv")
    return [setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def checks(opts, tools, c):
    prefix = as_other_user()
    base = os.path.dirname(tools.conf)
    locked = os.path.join(base, "locked")
    os.mkdir(locked, 0o755 if prefix else 0o555)
    # The other user reads the tools' configuration folder (and its MIB
    # index) as the test's user does.
    os.chmod(tools.conf, 0o755)

    def run(folder, *args):
        env = {"SNMP_PERSISTENT_DIR": folder}
        if prefix:
            return tools.run_as(prefix, "wexmor", *args, env=env)
        return tools.run("wexmor", *args, env=env)

    try:
        with tools_testlib.agent(opts, "tools") as agent:
            a = version_args("2c", "tools") + ["-On", target(agent.port), "sysDescr.0"]
            answer = ".1.3.6.1.2.1.1.1.0 = STRING: Varlune tools agent\n"
            for what, folder in (("a folder that cannot be made", os.path.join(locked, "sub")),
                                 ("a folder that cannot be written", locked)):
                r = run(folder, *a)
                c.expect("GET with %s prints the answer alone" % what,
                         r.rc == 0 and r.out == answer and r.err == "", repr(r))
                r = run(folder, "-Dsnmpapp", *a)
                c.expect("GET with %s: the skipped store is traced" % what,
                         r.rc == 0 and r.out == answer
                         and "snmpapp: skipping the persistent store: %s cannot be written by "
                         "this user\n" % folder in r.err, repr(r))
            c.expect("nothing was made in the locked folder", os.listdir(locked) == [],
                     repr(os.listdir(locked)))
    finally:
        os.chmod(locked, stat.S_IRWXU)


if __name__ == "__main__":
    sys.exit(tools_testlib.main(checks))
