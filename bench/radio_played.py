"""What bench/make_radio_audio played and what multimon-ng decoded in it: shared by the
comparison scripts, which import it from their Python parts."""

TONE_S = 0.070
REPEAT_GAP_S = 0.6


def read_played(path):
    """The lines of PLAYED.txt, one dict per sequence (sent twice; start and end span both)."""
    played = []
    for line in open(path, encoding="utf-8"):
        kind, start, end, loop, code, level, noise = line.rstrip("\n").split("\t")
        played.append(dict(kind=kind, start=float(start), end=float(end), loop=loop, code=code,
                           level=level, noise=noise))
    return played


def sends(played):
    """Each sending of each sequence on its own, in time order, with its start time."""
    out = []
    for p in played:
        length = len(p["code"]) * TONE_S
        second = p["start"] + length + REPEAT_GAP_S
        if abs(second + length - p["end"]) > 0.002:
            raise SystemExit(f"played.txt: {p['code']} at {p['start']} is not sent twice")
        for start in (p["start"], second):
            out.append(dict(p, start=start, sequence=p))
    return sorted(out, key=lambda s: s["start"])


def multimon_digits(text):
    """multimon-ng's ZVEI1 text as digits: "E" is the repeat tone, i.e. the digit before it."""
    out = ""
    for c in text:
        out += out[-1] if c == "E" and out else c
    return out


def multimon_codes(path):
    """The codes multimon-ng printed, in order, repeat tones resolved."""
    return [multimon_digits(line.split(":", 1)[1].strip())
            for line in open(path) if line.startswith("ZVEI1:")]
