#!/usr/bin/env python3
"""Makes the program's sound assets: five stone clicks (WAV) and four short music loops
(MP3, through lame). Run once by hand; the results are committed under app/assets/sounds."""
import math, os, random, struct, subprocess, sys, tempfile, wave

RATE = 22050
OUT = os.path.join(os.path.dirname(__file__), "..", "..", "app", "assets", "sounds")


def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples))


def stone(seed, pitch):
    rnd = random.Random(seed)
    n = int(RATE * 0.16)
    out, lp = [], 0.0
    for i in range(n):
        t = i / RATE
        noise = rnd.uniform(-1, 1)
        lp += 0.35 * (noise - lp)
        body = math.sin(2 * math.pi * pitch * t) * math.exp(-t * 55)
        click = lp * math.exp(-t * 120)
        out.append(0.55 * click + 0.45 * body)
    return out


def pluck(freq, dur, decay):
    n = int(RATE * dur)
    return [(math.sin(2 * math.pi * freq * i / RATE) + 0.3 * math.sin(4 * math.pi * freq * i / RATE))
            * math.exp(-i / RATE * decay) for i in range(n)]


def melody(notes, beat, decay, base):
    scale = [0, 2, 4, 7, 9, 12, 14, 16]
    total = int(RATE * beat * len(notes)) + RATE
    out = [0.0] * total
    for k, step in enumerate(notes):
        if step is None:
            continue
        f = base * 2 ** (scale[step] / 12)
        start = int(RATE * beat * k)
        for j, s in enumerate(pluck(f, beat * 3, decay)):
            if start + j < total:
                out[start + j] += 0.28 * s
    return out


def main():
    for i, pitch in enumerate([180, 200, 220, 240, 260], start=1):
        write_wav(os.path.join(OUT, f"stone{i}.wav"), stone(i, pitch))
    tunes = {
        "qiufengci": ([0, 2, 3, 2, 1, 0, None, 4, 3, 2, 0, 1, None, 0, None, None], 0.75, 2.5, 196),
        "chinese-ambient": ([4, None, 3, 5, None, 4, 2, None, 3, None, 1, 2, None, 0, None, None], 0.7, 1.8, 262),
        "gongting-wubu": ([0, 2, 4, 2, 5, 4, 2, 0, 1, 3, 4, 3, 2, 1, 0, None], 0.45, 3.5, 220),
        "spring": ([2, 4, 5, 7, 5, 4, 2, 4, 3, 4, 6, 4, 3, 2, 1, None], 0.5, 3.0, 294),
    }
    with tempfile.TemporaryDirectory() as tmp:
        for name, (notes, beat, decay, base) in tunes.items():
            wav = os.path.join(tmp, name + ".wav")
            write_wav(wav, melody(notes, beat, decay, base))
            subprocess.run(["lame", "--quiet", "-m", "m", "-b", "48", wav, os.path.join(OUT, "bgm", name + ".mp3")], check=True)


if __name__ == "__main__":
    sys.exit(main())
