"""The README's example program is tests/install/example.c, verbatim.

The README shows the program in the one ```c block that follows the line
naming tests/install/example.c; the install test builds and runs the file.

Usage: readme_example.py README EXAMPLE
"""

import sys


def shown_program(readme):
    lines = open(readme).read().splitlines(keepends=True)
    for i, line in enumerate(lines):
        if "tests/install/example.c" in line:
            start = next((k for k in range(i + 1, len(lines))
                          if lines[k].rstrip() == "```c"), None)
            if start is None:
                break
            end = next((k for k in range(start + 1, len(lines))
                        if lines[k].rstrip() == "```"), None)
            if end is None:
                break
            return "".join(lines[start + 1:end])
    return None


def main():
    readme, example = sys.argv[1], sys.argv[2]
    shown = shown_program(readme)
    if shown is None:
        print("FAIL: %s shows no ```c block after a line naming tests/install/example.c" % readme)
        return 1
    if shown != open(example).read():
        print("FAIL: the program in %s differs from %s" % (readme, example))
        return 1
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
