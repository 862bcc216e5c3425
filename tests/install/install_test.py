"""The installed library, used the way the README shows.

Installs the build tree into a temporary prefix (cmake --install), builds
the README's example program (example.c beside this script) with
pkg-config and again as a tiny CMake project through find_package(varlune),
and runs both against snmpsimd serving the recorded system group: each must
print the recorded sysDescr. Without snmpsimd the install and the builds are
still checked, and the test then reports skipped (77).

Usage: install_test.py --build DIR --cmake CMAKE --cc CC [--cflags FLAGS]
                       [--generator NAME] --data SNMPREC
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

from install_support import free_udp_port, install_into, run, stop

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
# The name prints by the installed SNMPv2-MIB when the build fetched the
# IETF modules; without them only the root label is known.
EXPECTED_NAMED = "SNMPv2-MIB::sysDescr.0 = STRING: Varlune test agent"
EXPECTED_BARE = "iso.3.6.1.2.1.1.1.0 = STRING: Varlune test agent"


def find_file(root, name):
    for folder, _, files in os.walk(root):
        if name in files:
            return os.path.join(folder, name)
    raise RuntimeError("the install has no %s" % name)


def start_snmpsimd(program, work, snmprec):
    """snmpsimd on a free loopback port, all its files inside work."""
    data, cache, state = (os.path.join(work, d) for d in ("data", "cache", "state"))
    for d in (data, cache, state):
        os.mkdir(d)
    # It drops to nobody before it reads the data and writes its index.
    os.chmod(work, 0o755)
    os.chmod(data, 0o755)
    os.chmod(cache, 0o777)
    os.chmod(state, 0o777)
    shutil.copy(snmprec, os.path.join(data, "public.snmprec"))
    os.chmod(os.path.join(data, "public.snmprec"), 0o644)
    log_path = os.path.join(work, "snmpsimd.log")
    open(log_path, "w").close()
    os.chmod(log_path, 0o666)
    port = free_udp_port()
    args = [program]
    if os.geteuid() == 0:
        args += ["--process-user=nobody", "--process-group=nogroup"]
    args += ["--logging-method=file:" + log_path, "--cache-dir=" + cache,
             "--data-dir=" + data, "--agent-udpv4-endpoint=127.0.0.1:%d" % port]
    env = dict(os.environ, TMPDIR=state, HOME=state)
    proc = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 60
    while time.time() < deadline and proc.poll() is None:
        with open(log_path, errors="replace") as f:
            text = f.read()
        if "Listening at UDP/IPv4 endpoint" in text:
            return proc, port
        time.sleep(0.1)
    with open(log_path, errors="replace") as f:
        print(f.read()[-2000:])
    stop(proc)
    raise RuntimeError("snmpsimd did not come up")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--cc", required=True)
    parser.add_argument("--cflags", default="")
    parser.add_argument("--generator", default="")
    parser.add_argument("--data", required=True)
    opts = parser.parse_args()
    cflags = shlex.split(opts.cflags)
    for tool in ("pkg-config",):
        if shutil.which(tool) is None:
            print("skipped: %s not installed" % tool)
            return SKIP

    work = tempfile.mkdtemp(prefix="varlune-install-")
    proc = None
    try:
        os.chmod(work, 0o755)  # the agent, as nobody, reads below it
        prefix = os.path.join(work, "prefix")
        install_into(opts.cmake, opts.build, prefix)
        pc = find_file(prefix, "varlune.pc")
        libdir = os.path.dirname(find_file(prefix, "libvarlune.so"))

        # The README's command, with the installed tree's pkg-config folder.
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.dirname(pc))
        env.pop("PKG_CONFIG_LIBDIR", None)
        flags = shlex.split(run(["pkg-config", "--cflags", "--libs", "varlune"],
                                "pkg-config", env=env))
        by_pkgconfig = os.path.join(work, "example-pkgconfig")
        run([opts.cc] + cflags + ["-o", by_pkgconfig, os.path.join(HERE, "example.c")] + flags,
            "building example.c with pkg-config", env=env)

        # A CMake project of its own through find_package.
        consumer = os.path.join(work, "consumer")
        configure = [opts.cmake, "-S", os.path.join(HERE, "consumer"), "-B", consumer,
                     "-DCMAKE_PREFIX_PATH=" + prefix, "-DCMAKE_C_COMPILER=" + opts.cc,
                     "-DCMAKE_C_FLAGS=" + opts.cflags,
                     "-DCMAKE_EXE_LINKER_FLAGS=" + opts.cflags]
        if opts.generator:
            configure += ["-G", opts.generator]
        run(configure, "configuring the find_package project")
        run([opts.cmake, "--build", consumer], "building the find_package project")
        by_cmake = find_file(consumer, "example")

        program = shutil.which("snmpsimd") or shutil.which("snmpsimd.py")
        if program is None:
            print("installed and built; skipped the run: snmpsimd not installed")
            return SKIP
        agent = os.path.join(work, "agent")
        os.mkdir(agent)
        proc, port = start_snmpsimd(program, agent, opts.data)

        conf = os.path.join(work, "conf")
        os.mkdir(conf, 0o700)
        mibdir = os.path.join(prefix, "share", "snmp", "mibs")
        expected = (EXPECTED_NAMED if os.path.exists(os.path.join(mibdir, "SNMPv2-MIB"))
                    else EXPECTED_BARE)
        run_env = dict(os.environ, SNMPCONFPATH=conf, SNMP_PERSISTENT_DIR=conf,
                       SNMP_IGNORE_WINDOWS_REGISTRY="1", HOME=conf, MIBDIRS=mibdir)
        # Only the module that names the object: the default list names
        # modules that the install does not carry, each reported on stderr.
        run_env["MIBS"] = "SNMPv2-MIB"
        failed = 0
        for name, exe, extra in (("pkg-config build", by_pkgconfig, {"LD_LIBRARY_PATH": libdir}),
                                 ("find_package build", by_cmake, {})):
            out = run([exe, "udp:127.0.0.1:%d" % port], name, env=dict(run_env, **extra),
                      timeout=60)
            # The last line is the program's; the library's notes come before it.
            lines = out.strip().splitlines()
            if not lines or lines[-1] != expected:
                print("FAIL: %s printed %r, expected %r" % (name, out, expected))
                failed += 1
        print("%d passed, %d failed" % (2 - failed, failed))
        return 1 if failed else 0
    except (RuntimeError, subprocess.TimeoutExpired) as error:
        print("FAIL: %s" % error)
        return 1
    finally:
        if proc is not None:
            stop(proc)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
