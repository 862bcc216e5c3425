"""The README's commands for the installed demo agent, run as they stand.

The README shows, in one ```sh block, `cmake --install build --prefix
/usr/local`, the installed orvand started on the demo configuration in the
background, and the installed wexmor asking it for sysDescr.0. They run
here as written, with only the prefix (a temporary folder), the port (a
free one) and the build folder put in: the install first, then both
programs by absolute path with an empty environment (as `env -i` starts
them), from the top of the source tree. The agent must answer, and wexmor
must print exactly one line `SNMPv2-MIB::sysDescr.0 = STRING: ...` and
nothing on standard error.

Usage: readme_install_test.py README BUILD_DIR CMAKE
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

from install_support import SOURCE_DIR, Agent, Checks, free_udp_port, install_into

README_PREFIX = "/usr/local"
README_PORT = "1161"


def readme_commands(readme):
    """The lines of the ```sh block that starts the installed orvand."""
    block, blocks = None, []
    for line in open(readme).read().splitlines():
        if block is None and line.strip() == "```sh":
            block = []
        elif block is not None and line.strip() == "```":
            blocks.append(block)
            block = None
        elif block is not None:
            block.append(line)
    found = [b for b in blocks if any("/sbin/orvand" in line for line in b)]
    return found[0] if len(found) == 1 else None


def main():
    readme, build, cmake = sys.argv[1:4]
    check = Checks()

    commands = readme_commands(readme)
    check("the README shows one block that starts the installed orvand", commands is not None)
    if commands is None:
        return 1
    install, agent_line, tool_line = ([shlex.split(line, comments=True) for line in commands]
                                      + [[], [], []])[:3]
    check("its lines: the install, the agent in the background, wexmor",
          len(commands) == 3 and install[:3] == ["cmake", "--install", "build"]
          and agent_line[-1:] == ["&"] and agent_line[0].endswith("/sbin/orvand")
          and tool_line[:1] == [README_PREFIX + "/bin/wexmor"], repr(commands))
    if check.failed:
        return 1

    work = tempfile.mkdtemp(prefix="varlune-readme-")
    try:
        prefix = os.path.join(work, "prefix")
        port = str(free_udp_port())

        def put_in(argv):
            return [a.replace(README_PREFIX, prefix).replace(":" + README_PORT, ":" + port)
                    for a in argv]

        install = put_in(install)
        install[:3] = [cmake, "--install", build]
        install_into(cmake, build, prefix, command=install)

        agent_argv = put_in(agent_line[:-1])
        check("the agent is started by absolute path", os.path.isabs(agent_argv[0]))
        with Agent(agent_argv, int(port), {}, SOURCE_DIR,
                   os.path.join(work, "orvand.err")) as agent:
            check("the installed orvand starts with an empty environment and listens",
                  agent.listening(), agent.errors()[-3000:])
            tool_argv = put_in(tool_line)
            p = subprocess.run(tool_argv, env={}, cwd=SOURCE_DIR, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               universal_newlines=True, timeout=60)
            check("the installed wexmor prints the agent's sysDescr.0",
                  p.returncode == 0 and re.fullmatch(
                      r"SNMPv2-MIB::sysDescr\.0 = STRING: \S.*\n", p.stdout) is not None,
                  repr((p.returncode, p.stdout)))
            check("the installed wexmor prints nothing on standard error", p.stderr == "",
                  p.stderr[-3000:])
    except (RuntimeError, OSError, subprocess.TimeoutExpired) as error:
        check("the README's commands run", False, str(error))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return check.finish()


if __name__ == "__main__":
    sys.exit(main())
