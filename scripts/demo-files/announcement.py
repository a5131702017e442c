#!/usr/bin/python3
"""Appends a spoken-like announcement to an alarm's tones, as the control centre speaks after them.

Usage: announcement.py ALARM_WAV OUT_WAV [SECONDS]   (16-bit mono WAV in, same rate out)
The "voice" is a gliding pitch with its harmonics in syllables; no speech engine needed.
"""
import math
import struct
import sys
import wave


def voice(t: float) -> float:
    syllable = t % 0.3
    envelope = math.sin(math.pi * syllable / 0.22) ** 2 if syllable < 0.22 else 0.0
    phase = 2 * math.pi * (120 * t - 4.5 * math.cos(2 * math.pi * 0.7 * t))
    return 0.08 * envelope * sum(math.sin(k * phase) / k for k in range(1, 11))


def main() -> None:
    source, target = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 6.0
    with wave.open(source, "rb") as alarm:
        rate = alarm.getframerate()
        if alarm.getsampwidth() != 2 or alarm.getnchannels() != 1:
            sys.exit(f"{source}: expected 16-bit mono")
        frames = alarm.readframes(alarm.getnframes())
    pause = b"\0\0" * int(0.3 * rate)
    spoken = b"".join(
        struct.pack("<h", int(32767 * voice(i / rate))) for i in range(int(seconds * rate)))
    with wave.open(target, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(frames + pause + spoken)


if __name__ == "__main__":
    main()
