#!/usr/bin/env python3
"""Zips a folder so that the same files always give the same bytes.

    make-zip.py ZIP FOLDER NAME EPOCH

ZIP holds FOLDER's files and folders under the top folder NAME/, in sorted order,
each with the time EPOCH (seconds since 1970, as SOURCE_DATE_EPOCH; zip's earliest
time, 1980, if it is older), mode 0755 (folders, and files that anyone may run) or
0644, and no extra fields: nothing of the machine, the clock or the umask it was
made with.
"""

import os
import sys
import time
import zipfile

ZIP_EARLIEST = (1980, 1, 1, 0, 0, 0)


def zip_time(epoch):
    return max(time.gmtime(epoch)[:6], ZIP_EARLIEST)


def entries(folder):
    """Every path below folder, relative, with a / after a folder's, sorted."""
    found = []
    for parent, dirs, files in os.walk(folder):
        relative = os.path.relpath(parent, folder)
        prefix = "" if relative == "." else relative.replace(os.sep, "/") + "/"
        found += [prefix + name + "/" for name in dirs]
        found += [prefix + name for name in files]
    return sorted(found)


def add(archive, folder, path, name, when):
    info = zipfile.ZipInfo(f"{name}/{path}", date_time=when)
    info.create_system = 3  # the modes below are Unix ones
    source = os.path.join(folder, path)
    if path == "" or path.endswith("/"):
        info.external_attr = (0o40755 << 16) | 0x10  # and MS-DOS's folder flag
        archive.writestr(info, b"")
        return
    executable = os.stat(source).st_mode & 0o111
    info.external_attr = (0o100755 if executable else 0o100644) << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    with open(source, "rb") as data:
        archive.writestr(info, data.read(), compresslevel=9)


def main(zip_path, folder, name, epoch):
    when = zip_time(int(epoch))
    with zipfile.ZipFile(zip_path, "w") as archive:
        add(archive, folder, "", name, when)
        for path in entries(folder):
            add(archive, folder, path, name, when)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
