"""Loaders that cannot run here, written from their own rules: NVIDIA's UEFI
launcher of the Jetson (L4TLauncher) reading extlinux.conf, and the Raspberry
Pi firmware finding its command line file through config.txt."""

import posixpath

# The launcher keeps no more labels than this; those after it are not in
# its menu.
L4T_LABELS = 10


def l4t_launcher(text, cbootargs):
    """What L4TLauncher makes of an extlinux.conf: (the DEFAULT label's name,
    [(label, its kernel command line or None)]) for the labels it keeps, in
    order. Each line is trimmed and a "#" cuts the rest of it; a keyword
    counts in capitals only (LABEL, DEFAULT, APPEND, ...); a second APPEND
    in a label replaces the first; ${cbootargs} stands for the arguments the
    platform passes. A label without APPEND has None. ValueError when DEFAULT
    names no label it keeps: the launcher boots none of the file's then."""
    default = None
    labels = []
    for line in text.decode(errors="replace").split("\n"):
        used = line.split("#", 1)[0].strip()
        keyword, value = (used.split(None, 1) + ["", ""])[:2]
        if keyword == "DEFAULT":
            default = value
        elif keyword == "LABEL":
            labels.append([value, None])
        elif keyword == "APPEND" and labels:
            labels[-1][1] = value.replace("${cbootargs}", cbootargs)
    kept = [tuple(l) for l in labels[:L4T_LABELS]]
    if default not in [name for name, _ in kept]:
        raise ValueError(f"DEFAULT {default!r} names no label of {[n for n, _ in kept]}")
    return default, kept


# The filters of config.txt this reader knows: [all] ends every filter,
# [none] holds for no board, a model filter for the boards it names. Any
# other filter is one the rows do not use.
PI_MODELS = {"pi3": {"pi3"}, "pi4": {"pi4"}}  # board: the model filters that hold for it
PI_FILTERS = {"pi0", "pi0w", "pi02", "pi1", "pi2", "pi3", "pi3+", "pi4", "pi400", "pi5", "cm4", "cm5"}


def pi_cmdline_file(files, folder, board):
    """The file the Raspberry Pi firmware of `board` (a key of PI_MODELS)
    reads the kernel command line from, below the root: the last cmdline=
    that holds for the board in config.txt, reading each `include` where it
    stands (a missing one is skipped), cmdline.txt when none sets it.
    `files`: path below the root: bytes (None for one not there)."""
    name = "cmdline.txt"
    active = True

    def read(rel, depth):
        nonlocal name, active
        data = files.get(posixpath.join(folder, rel))
        if data is None or depth > 8:
            return
        for line in data.decode(errors="replace").split("\n"):
            t = line.strip()
            if not t or t.startswith("#"):
                continue
            if t.startswith("[") and t.endswith("]"):
                f = t[1:-1]
                if f == "all":
                    active = True
                elif f == "none":
                    active = False
                elif f in PI_FILTERS:
                    active = f in PI_MODELS[board]
                else:
                    raise ValueError(f"config filter {t} is not one this reader knows")
            elif not active:
                continue
            elif t.startswith("include") and t[7:8].isspace():
                read(t[8:].strip(), depth + 1)
            elif t.startswith("cmdline="):
                name = t[len("cmdline="):].strip()

    read("config.txt", 0)
    return posixpath.join(folder, name)


def first_line(data):
    """The firmware's command line: the file's first line; None for a file
    that is not there."""
    return None if data is None else data.split(b"\n", 1)[0].decode(errors="replace")
