#!/usr/bin/env python3
"""End to end: the built chromelt.so in the real frei0r hosts, FFmpeg, MLT's melt and GStreamer's
gst-launch-1.0, on noisy clips at several settings, each output compared byte for byte with the
64-bit Chromelt.vdf's through vdfhost on the same clip.

    hosts_e2e.py reference WORK   the clips and the DLL's pictures of every case, into WORK
    hosts_e2e.py HOST WORK        HOST (ffmpeg, melt, gst) on the cases of WORK
    hosts_e2e.py exports          the plug-in exports the nine frei0r functions and nothing else
    hosts_e2e.py kdenlive         Kdenlive's description names the plug-in's parameters, and every
                                  value its sliders give (divided by the factor, as Kdenlive hands
                                  it to MLT) is the setting the slider shows

The environment names the pieces: CHROMELT_FREI0R_DIR (the folder that holds chromelt.so alone,
which the hosts search through FREI0R_PATH), CHROMELT_DLL (the 64-bit Chromelt.vdf) and VDFHOST
(tools/vdfhost/vdfhost).
"""
import ctypes
import json
import os
import random
import subprocess
import sys
import xml.dom.minidom

PLUGIN_DIR = os.environ.get("CHROMELT_FREI0R_DIR", "")
DLL = os.environ.get("CHROMELT_DLL", "")
VDFHOST = os.environ.get("VDFHOST", "")
FUNCTIONS = ["f0r_construct", "f0r_deinit", "f0r_destruct", "f0r_get_param_info", "f0r_get_param_value",
             "f0r_get_plugin_info", "f0r_init", "f0r_set_param_value", "f0r_update"]

# Clips: width, height, frames. FFmpeg 5.1 takes only widths whose rows fill whole 64-byte blocks
# (a multiple of 16 pixels; see README); melt and GStreamer take any size.
CLIPS = {"64x48": (64, 48, 3), "48x31": (48, 31, 3), "720x576": (720, 576, 2), "47x31": (47, 31, 3),
         "1x1": (1, 1, 2), "13x70": (13, 70, 2)}

# The dialog's settings (diameter, threshold, interlaced) and how each host is told them: FFmpeg's
# positional values with y and n for the flag, melt's named properties, GStreamer's 0..1 properties.
# None: the host is told nothing, and the defaults must be (11, 200, off).
CASES = [
    # clip, setting, ffmpeg, melt, gst
    ("64x48", (11, 200, 0), None, None, None),
    ("64x48", (7, 120, 1), "7|120|y", "diameter=7 threshold=120 interlaced=1",
     "diameter=0.5 threshold=0.4 interlaced=true"),
    ("64x48", (3, 0, 0), "0|0|n", "diameter=0 threshold=0 interlaced=0", "diameter=0 threshold=0"),
    ("48x31", (9, 300, 0), "0.75|1|n", "diameter=9 threshold=300", "diameter=0.75 threshold=1"),
    ("48x31", (5, 1, 1), "5|0.0033333333333333335|y", "diameter=0.25 threshold=0.0033333333333333335 interlaced=1",
     "diameter=0.25 threshold=0.0033333333333333335 interlaced=true"),
    ("720x576", (11, 250, 0), "11|250|n", None, "threshold=0.8333333333333334"),
    ("47x31", (11, 200, 0), None, None, None),
    ("47x31", (7, 150, 1), None, "diameter=7 threshold=150 interlaced=1", "diameter=0.5 threshold=0.5 interlaced=true"),
    # melt hands a 1x1 frame over as white whatever the clip holds (so does a copy-only plug-in).
    ("1x1", (3, 300, 0), None, None, "diameter=0 threshold=1"),
    ("13x70", (9, 40, 1), None, "diameter=9 threshold=40 interlaced=1",
     "diameter=0.75 threshold=0.13333333333333333 interlaced=true"),
]


def noisy_clip(w, h, frames, seed):
    """Noise over flat patches that move from frame to frame, and a random fourth byte."""
    rng = random.Random(seed)
    out = bytearray()
    for f in range(frames):
        noise = rng.randbytes(4 * w * h)
        frame = bytearray(4 * w * h)
        for y in range(h):
            for x in range(w):
                k = 4 * (y * w + x)
                patch = ((x + 3 * f) // 5 + y // 4) % 3
                for c, base in enumerate((60 + 70 * patch, 200 - 60 * patch, 90 + 50 * patch)):
                    frame[k + c] = min(255, max(0, base + noise[k + c] % 81 - 40))
                frame[k + 3] = noise[k + 3]
        out += frame
    return bytes(out)


def run(command, env=None, timeout=300):
    result = subprocess.run(command, capture_output=True, env=env, timeout=timeout,
                            shell=isinstance(command, str))
    if result.returncode != 0:
        raise RuntimeError("%s exited with %d:\n%s" % (command, result.returncode,
                                                        result.stderr.decode(errors="replace")[-2000:]))
    return result


def case_name(index):
    clip, setting = CASES[index][0], CASES[index][1]
    return "%s-%d-%d-%d" % (clip, *setting)


def reference(work):
    """The clips and, for every case, the DLL's picture through vdfhost."""
    if not (DLL and os.path.isfile(DLL) and VDFHOST):
        sys.exit("the 64-bit Chromelt.vdf (CHROMELT_DLL=%r) and vdfhost (VDFHOST=%r) are needed: "
                 "make build builds them" % (DLL, VDFHOST))
    os.makedirs(work, exist_ok=True)
    for seed, (name, (w, h, frames)) in enumerate(sorted(CLIPS.items()), start=1):
        with open(os.path.join(work, name + ".raw"), "wb") as f:
            f.write(noisy_clip(w, h, frames, seed))
    for index, (clip, (d, t, i), *_hosts) in enumerate(CASES):
        w, h, _ = CLIPS[clip]
        run([VDFHOST, "run", DLL, "--raw", "%dx%d" % (w, h), "--script", "Config(%d, %d, %d)" % (d, t, i),
             os.path.join(work, clip + ".raw"), os.path.join(work, case_name(index) + ".dll.raw")])
    # The 64x48 clip as strips of 12 rows, each a frame of its own: the same bytes read as 64x12
    # frames, which is what MLT's threads=4 hands the plug-in.
    run([VDFHOST, "run", DLL, "--raw", "64x12", "--script", "Config(11, 200, 0)", os.path.join(work, "64x48.raw"),
         os.path.join(work, "64x48-strips12.dll.raw")])
    with open(os.path.join(work, "cases.json"), "w") as f:
        json.dump([case_name(k) for k in range(len(CASES))], f)
    print("%d clips, %d cases from %s" % (len(CLIPS), len(CASES), DLL))


def host_env(work):
    env = dict(os.environ, FREI0R_PATH=PLUGIN_DIR)
    # GStreamer's registry of its own, so that it sees this chromelt.so and no other.
    env["GST_REGISTRY"] = os.path.join(work, "gst-registry.bin")
    return env


def through_ffmpeg(work, clip, w, h, args, out, vf=None):
    vf = vf or "frei0r=chromelt" + (":" + args if args else "")
    run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "%dx%d" % (w, h),
         "-framerate", "25", "-i", clip, "-vf", vf, "-f", "rawvideo", "-pix_fmt", "bgra",
         "-y", out], env=host_env(work))


def through_melt(work, clip, w, h, args, out, extra=()):
    # melt reads the clip from a file with a known length (rawvideo in AVI) in a profile of its
    # size, so that nothing is scaled, and writes rawvideo again.
    clip_avi, out_avi, profile = out + ".in.avi", out + ".avi", out + ".profile"
    run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "%dx%d" % (w, h),
         "-framerate", "25", "-i", clip, "-c:v", "rawvideo", "-pix_fmt", "bgra", "-y",
         clip_avi])
    with open(profile, "w") as f:
        f.write("description=%dx%d\nframe_rate_num=25\nframe_rate_den=1\nwidth=%d\nheight=%d\nprogressive=1\n"
                "sample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num=%d\ndisplay_aspect_den=%d\n"
                "colorspace=601\n" % (w, h, w, h, w, h))
    filter_extra = [e for e in extra if e.startswith("threads=")]
    consumer_extra = [e for e in extra if e not in filter_extra]
    run(["melt", "-silent", "-profile", profile, clip_avi, "-filter", "frei0r.chromelt", *(args or "").split(),
         *filter_extra, "-consumer", "avformat:" + out_avi, "vcodec=rawvideo", "pix_fmt=bgra", "an=1", *consumer_extra],
        env=host_env(work))
    run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", out_avi, "-f", "rawvideo", "-pix_fmt", "bgra", "-y", out])


def through_gst(work, clip, w, h, args, out):
    run("gst-launch-1.0 -q filesrc location=%s ! rawvideoparse width=%d height=%d format=bgra framerate=25/1 ! "
        "frei0r-filter-chromelt %s ! filesink location=%s" % (clip, w, h, args or "", out),
        env=host_env(work))


def first_difference(got, want, w, columns=None):
    """The first pixel that differs, of the first `columns` of each row (all when None)."""
    if len(got) != len(want):
        return "%d bytes, want %d" % (len(got), len(want))
    for k in range(0, len(got), 4):
        if columns is not None and (k // 4) % w >= columns:
            continue
        if got[k:k + 4] != want[k:k + 4]:
            pixel = k // 4
            return "pixel %d (x %d, row %d counted over the frames): %s, want %s" % (
                pixel, pixel % w, pixel // w, got[k:k + 4].hex(), want[k:k + 4].hex())
    return None


def hosts(host, work):
    through = {"ffmpeg": through_ffmpeg, "melt": through_melt, "gst": through_gst}[host]
    column = {"ffmpeg": 2, "melt": 3, "gst": 4}[host]
    if not os.path.isfile(os.path.join(PLUGIN_DIR, "chromelt.so")):
        sys.exit("no chromelt.so in CHROMELT_FREI0R_DIR=%r" % PLUGIN_DIR)
    # (case, what else the host is told, the reference, how many columns of each row must match)
    runs = []
    for index, case in enumerate(CASES):
        clip, setting, args = case[0], case[1], case[column]
        # A case with no words for this host runs only where it is the defaults' case.
        if args is None and setting != (11, 200, 0):
            continue
        if host == "ffmpeg" and CLIPS[clip][0] % 16:
            continue
        runs.append((index, {}, case_name(index), None))
    defaults47 = next(k for k, case in enumerate(CASES) if case[0] == "47x31" and case[1] == (11, 200, 0))
    if host == "ffmpeg":
        # The README's way round FFmpeg's padded rows: padded to 48 columns and cropped again, the
        # picture is right but for its last diameter div 2 columns, whose windows take in the padding.
        vf = "pad=ceil(iw/16)*16:ih,frei0r=chromelt,crop=47:31:0:0"
        runs.append((defaults47, {"vf": vf}, case_name(defaults47), 47 - 11 // 2))
    if host == "melt":
        # Three instances on three threads, frames in turn (real_time=-3), as Kdenlive renders.
        runs.append((1, {"extra": ("real_time=-3",)}, case_name(1), None))
        # The filter's threads=4: four strips of 12 rows, each smoothed as a frame of its own.
        runs.append((0, {"extra": ("threads=4",)}, "64x48-strips12", None))
    passed = failed = 0
    for number, (index, told, reference_name, columns) in enumerate(runs):
        clip, setting, args = CASES[index][0], CASES[index][1], CASES[index][column]
        w, h, _ = CLIPS[clip]
        more = " ".join(told.get("extra", ())) + told.get("vf", "")
        out = os.path.join(work, "%s-%d.%s.raw" % (host, number, case_name(index)))
        label = "%s: %s, Config(%d, %d, %d) as %r%s" % (host, clip, *setting, args or "(defaults)",
                                                          " with " + more if more else "")
        try:
            through(work, os.path.join(work, clip + ".raw"), w, h, args, out, **told)
            with open(out, "rb") as f:
                got = f.read()
            with open(os.path.join(work, reference_name + ".dll.raw"), "rb") as f:
                want = f.read()
            difference = first_difference(got, want, w, columns)
        except (RuntimeError, OSError, subprocess.TimeoutExpired) as error:
            difference = str(error)
        if difference:
            failed += 1
            print("FAIL %s: %s" % (label, difference))
        else:
            passed += 1
            print("ok   %s" % label)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed or not passed else 0


def exports():
    plugin = os.path.join(PLUGIN_DIR, "chromelt.so")
    result = run(["nm", "-D", "--defined-only", plugin])
    names = sorted(line.split()[-1] for line in result.stdout.decode().splitlines() if line.strip())
    if names != FUNCTIONS:
        print("exports of %s: %s\nwant exactly: %s" % (plugin, names, FUNCTIONS))
        return 1
    print("the nine frei0r functions, nothing else")
    return 0


class ParamInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("type", ctypes.c_int), ("explanation", ctypes.c_char_p)]


def kdenlive():
    """Each slider position of the description, through the plug-in as MLT hands it over, and read
    back as the plug-in's position (diameter (d - 3) / 8, threshold t / 300, flag 0 or 1)."""
    description = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "frei0r", "kdenlive",
                               "frei0r_chromelt.xml")
    effect = xml.dom.minidom.parse(description).documentElement
    plugin = ctypes.CDLL(os.path.join(PLUGIN_DIR, "chromelt.so"))
    plugin.f0r_construct.restype = ctypes.c_void_p
    plugin.f0r_construct.argtypes = [ctypes.c_uint, ctypes.c_uint]
    for name in ("f0r_set_param_value", "f0r_get_param_value"):
        getattr(plugin, name).argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_double), ctypes.c_int]
    plugin.f0r_destruct.argtypes = [ctypes.c_void_p]
    plugin.f0r_init()
    names = []
    for index in range(3):
        info = ParamInfo()
        plugin.f0r_get_param_info(ctypes.byref(info), index)
        names.append(info.name.decode())
    problems = []
    if effect.getAttribute("tag") != "frei0r.chromelt":
        problems.append("the effect's tag is %r, not frei0r.chromelt" % effect.getAttribute("tag"))
    parameters = effect.getElementsByTagName("parameter")
    if sorted(p.getAttribute("name") for p in parameters) != sorted(names):
        problems.append("parameters %s, the plug-in's %s" % ([p.getAttribute("name") for p in parameters], names))
    # What each slider position must give, as the plug-in reads it back.
    shown = {"diameter": lambda v: ((v + 1 - v % 2) - 3) / 8.0, "threshold": lambda v: v / 300.0,
             "interlaced": lambda v: float(v)}
    instance = plugin.f0r_construct(8, 8)
    checked = 0
    for p in parameters:
        name = p.getAttribute("name")
        if name not in names:
            continue
        if p.getAttribute("type") == "bool":
            low, high, factor = 0, 1, 1.0
        else:
            low, high = int(p.getAttribute("min")), int(p.getAttribute("max"))
            factor = float(p.getAttribute("factor") or 1)
        default = int(p.getAttribute("default"))
        fresh = plugin.f0r_construct(8, 8)
        value = ctypes.c_double()
        plugin.f0r_get_param_value(fresh, ctypes.byref(value), names.index(name))
        plugin.f0r_destruct(fresh)
        if value.value != shown[name](default):
            problems.append("%s: the description's default %d is not the plug-in's (%r)" % (name, default, value.value))
        for v in range(low, high + 1):
            given = ctypes.c_double(v / factor)
            plugin.f0r_set_param_value(instance, ctypes.byref(given), names.index(name))
            back = ctypes.c_double()
            plugin.f0r_get_param_value(instance, ctypes.byref(back), names.index(name))
            checked += 1
            if back.value != shown[name](v):
                problems.append("%s at %d on the slider gives %r, want %r" % (name, v, back.value, shown[name](v)))
    plugin.f0r_destruct(instance)
    for problem in problems:
        print("FAIL " + problem)
    print("%d slider positions of %d parameters checked; %d problems" % (checked, len(parameters), len(problems)))
    return 1 if problems or not checked else 0


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "exports":
        return exports()
    if len(sys.argv) == 2 and sys.argv[1] == "kdenlive":
        return kdenlive()
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    mode, work = sys.argv[1], sys.argv[2]
    if mode == "reference":
        reference(work)
        return 0
    if not os.path.isfile(os.path.join(work, "cases.json")):
        sys.exit("no cases in %s: the reference step makes them" % work)
    return hosts(mode, work)


if __name__ == "__main__":
    sys.exit(main())
