#!/usr/bin/python3
"""Figures of one or more renders of the built-in song (mono 16-bit WAV files).

  bench/song_figures.py [--compare] LABEL=FILE.wav[@TICKRATE] ...
  bench/song_figures.py solo VOICE IN.hsc OUT.hsc

For each render: its peak and RMS, the RMS of each pattern (nine of them, a
pattern being 128 player ticks; TICKRATE is the player's ticks per second,
1193182/65536 unless given: Debian's adplay ticks at 18.2), and the line of
the spectrum above 8 kHz that stands furthest out of the spectrum around it.
A noise hi-hat spreads its energy: no line stands far out and the band's
flatness is high; a tonal one leaves a line standing 10 dB or more above its
neighbours.

With --compare, every render after the first is also compared with the first:
the level difference and the likeness of their envelopes (50 ms RMS frames).

The second form writes a copy of an HSC song in which only one voice (0-8)
strikes notes, so one instrument can be measured on its own by any player.
Needs python3-numpy.
"""
import sys
import wave

import numpy as np

PC_TICKS = 1193182 / 65536
PATTERNS = 9
TICKS_PER_PATTERN = 64 * 2


def db(x):
    return 20 * np.log10(np.maximum(x, 1e-12))


def read(path):
    with wave.open(path, 'rb') as w:
        if w.getsampwidth() != 2:
            sys.exit(f'{path}: not 16-bit')
        rate, channels = w.getframerate(), w.getnchannels()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(np.float64)
    if channels > 1:
        data = data.reshape(-1, channels)[:, 0]
    return rate, data / 32768


def skip_lead_in(x):
    """From the first sample that is not silence: renders differ in how long the
    chip is quiet before the first note."""
    loud = np.nonzero(np.abs(x) > 1e-4)[0]
    return x[loud[0]:] if len(loud) else x


def spectrum(x, rate, size=16384):
    """Averaged amplitude spectrum, scaled so that a full-scale sine reads 0 dB."""
    window = np.hanning(size)
    power = np.zeros(size // 2 + 1)
    frames = 0
    for at in range(0, len(x) - size, size // 2):
        power += np.abs(np.fft.rfft(x[at:at + size] * window)) ** 2
        frames += 1
    amplitude = np.sqrt(power / max(frames, 1)) * 2 / window.sum()
    return np.fft.rfftfreq(size, 1 / rate), amplitude


def narrow_line(freqs, amplitude, low=8000, around=500):
    """The narrowest line above low Hz: the spectral peak that stands most dB
    above the median of the spectrum within +-around Hz; with the band's
    level and flatness (1 for white noise, near 0 for a few pure tones)."""
    level = db(amplitude)
    step = freqs[1] - freqs[0]
    half = int(around / step)
    best = None
    top = min(len(freqs) - half, int(20000 / step))
    for i in range(int(low / step), top):
        if level[i] < level[i - 1] or level[i] < level[i + 1]:
            continue
        stand = level[i] - np.median(level[i - half:i + half])
        # The peak that stands furthest out of its surroundings is the one an
        # ear picks out as a whistle; in noise none stands far.
        if best is None or stand > best[2]:
            best = (freqs[i], level[i], stand)
    band = (freqs >= low) & (freqs <= 16000)
    p = amplitude[band] ** 2
    flatness = np.exp(np.mean(np.log(np.maximum(p, 1e-30)))) / np.mean(p)
    return best, 10 * np.log10(np.sum(p)), flatness


def envelope(x, rate, frame=0.05):
    n = int(rate * frame)
    count = len(x) // n
    return np.sqrt(np.mean(x[:count * n].reshape(count, n) ** 2, axis=1))


def solo(voice, source, target):
    song = bytearray(open(source, 'rb').read())
    for at in range(1587, len(song) - 1, 2):
        cell = (at - 1587) // 2
        if cell % 9 != voice and 0 < song[at] < 0x80:
            song[at] = 0
    open(target, 'wb').write(song)


def main(args):
    if args[:1] == ['solo']:
        return solo(int(args[1]), args[2], args[3])
    compare = '--compare' in args
    renders = []
    for arg in args:
        if arg == '--compare':
            continue
        label, _, rest = arg.partition('=')
        path, _, tick = rest.partition('@')
        rate, x = read(path)
        renders.append((label, rate, skip_lead_in(x), float(tick) if tick else PC_TICKS))

    print(f"{'render':<14} {'peak dBFS':>9} {'rms dBFS':>9}   rms dBFS of patterns 0-8")
    for label, rate, x, ticks in renders:
        length = int(round(rate * TICKS_PER_PATTERN / ticks))
        per = [db(np.sqrt(np.mean(x[p * length:(p + 1) * length] ** 2))) for p in range(PATTERNS)]
        one_pass = x[:PATTERNS * length]
        print(f'{label:<14} {db(np.max(np.abs(one_pass))):9.2f} {db(np.sqrt(np.mean(one_pass ** 2))):9.2f}   ' +
              ' '.join(f'{v:6.1f}' for v in per))

    print()
    print(f"{'render':<14} {'line Hz':>9} {'dBFS':>7} {'stands dB':>9} {'8-16 kHz dBFS':>13} {'flatness':>8}")
    for label, rate, x, ticks in renders:
        freqs, amplitude = spectrum(x, rate)
        best, band, flatness = narrow_line(freqs, amplitude)
        line = f'{best[0]:9.0f} {best[1]:7.1f} {best[2]:9.1f}' if best else f"{'none':>9} {'':>7} {'':>9}"
        print(f'{label:<14} {line} {band:13.1f} {flatness:8.3f}')

    if compare and len(renders) > 1:
        print()
        print(f"{'against ' + renders[0][0]:<22} {'level dB':>8} {'env corr':>8} {'env |d| dB':>10} {'lag ms':>7}")
        base = envelope(renders[0][2], renders[0][1])
        for label, rate, x, ticks in renders[1:]:
            other = envelope(x, rate)
            n = min(len(base), len(other))
            best_lag, best_corr = 0, -2.0
            for lag in range(-20, 21):  # +-1 s of lead-in difference
                a = base[max(0, lag):n + min(0, lag)]
                b = other[max(0, -lag):n - max(0, lag)]
                m = min(len(a), len(b))
                c = np.corrcoef(db(a[:m]), db(b[:m]))[0, 1]
                if c > best_corr:
                    best_lag, best_corr = lag, c
            a = base[max(0, best_lag):n + min(0, best_lag)]
            b = other[max(0, -best_lag):n - max(0, best_lag)]
            m = min(len(a), len(b))
            heard = (db(a[:m]) > -60) & (db(b[:m]) > -60)
            diff = db(b[:m]) - db(a[:m])
            level = db(np.sqrt(np.mean(b[:m] ** 2))) - db(np.sqrt(np.mean(a[:m] ** 2)))
            print(f'{label:<22} {level:8.2f} {best_corr:8.3f} {np.mean(np.abs(diff[heard])):10.2f} '
                  f'{best_lag * 50:7d}')


if __name__ == '__main__':
    main(sys.argv[1:])
