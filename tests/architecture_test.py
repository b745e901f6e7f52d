#!/usr/bin/env python3
"""The layout the code is built on, checked from its includes.

- The platform's core (platform/*.cpp, *.h) is standard C++: no SDL, no
  system headers, no include of a back end's or a system's folder.
- A back end's or a system's folder (platform/sdl/, platform/web/,
  platform/posix/, ...) includes the core and itself, never another.
- The subsystems and the studio know nothing of SDL, the system or a back
  end: they see platform.h, hooks.h and os.h.
- No file of the platform or the studio is longer than 400 lines: one that
  grows past that holds two jobs.
Arguments (from ctest) are ignored; the source tree is this file's parent's.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)
# Headers of the system or of a library that stands for it.
SYSTEM = re.compile(r'^(SDL.*|emscripten.*|unistd\.h|signal\.h|termios\.h|poll\.h|fcntl\.h|'
                    r'spawn\.h|dirent\.h|windows\.h|sys/.*|X11/.*)$')
LONGEST = 400


def sources(folder):
    return sorted(p for p in (ROOT / folder).glob('*') if p.suffix in ('.cpp', '.h'))


def includes(path):
    return [(kind, name) for kind, name in INCLUDE.findall(path.read_text(encoding='utf-8'))]


def main():
    faults = []
    rooms = sorted(p.name for p in (ROOT / 'platform').iterdir() if p.is_dir())
    for path in sources('platform'):
        for kind, name in includes(path):
            if SYSTEM.match(name):
                faults.append(f'{path.relative_to(ROOT)}: the core includes <{name}>')
            for room in rooms:
                if name.startswith(f'platform/{room}/'):
                    faults.append(f'{path.relative_to(ROOT)}: the core includes {name}')
    for room in rooms:
        for path in sorted((ROOT / 'platform' / room).rglob('*')):
            if path.suffix not in ('.cpp', '.h'):
                continue
            for kind, name in includes(path):
                other = re.match(r'platform/([^/]+)/', name)
                if other and other.group(1) != room:
                    faults.append(f'{path.relative_to(ROOT)}: {room}/ includes {name}')
    for folder in ('show', 'gfx', 'runtime', 'music', 'studio'):
        for path in sources(folder):
            for kind, name in includes(path):
                if SYSTEM.match(name) or re.match(r'platform/[^/]+/', name):
                    faults.append(f'{path.relative_to(ROOT)}: {folder}/ includes {name}')
    for folder in ('platform', 'studio'):
        for path in sorted((ROOT / folder).rglob('*')):
            if path.suffix in ('.cpp', '.h'):
                lines = len(path.read_text(encoding='utf-8').splitlines())
                if lines > LONGEST:
                    faults.append(f'{path.relative_to(ROOT)}: {lines} lines, more than {LONGEST}')
    for fault in faults:
        print(fault)
    checked = sum(1 for _ in (ROOT / 'platform').rglob('*.[ch]*')) + len(sources('studio'))
    print(f'{checked} files checked, {len(faults)} faults')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
