#!/usr/bin/env python3
"""Writes a Markdown benchmark corpus of about the given size: prose, lists, tables and code in
the proportions of ordinary documents, deterministic for a given size.

    bench/make_corpus.py SIZE_MB OUT.md
"""
import random
import sys

WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt "
         "ut labore et dolore magna aliqua enim ad minim veniam quis nostrud exercitation ullamco "
         "laboris nisi aliquip ex ea commodo consequat duis aute irure in reprehenderit voluptate "
         "velit esse cillum fugiat nulla pariatur excepteur sint occaecat cupidatat non proident "
         "sunt culpa qui officia deserunt mollit anim id est laborum report quarter revenue growth "
         "market customer product service team project plan budget risk schedule review design "
         "system network server client request response error value table column row figure "
         "the a an of to and for with on at by from as is are was were be been this that").split()

# Seeded, so a given size always gives the same bytes, yet the text does not repeat the way a
# fixed walk would (which flatters any compressor).
RNG = random.Random(20)


def prose(n, words):
    out = [RNG.choice(WORDS) for _ in range(words)]
    out[0] = out[0].capitalize()
    return " ".join(out) + f" {n}"


def section(n):
    return f"""## Section {n}

{prose(n, 40)}, with *emphasis*, **strong text**, `inline code {n}` and a
[link](https://example.com/page/{n}) that runs on a second line & escapes a < b > c.

{prose(n + 1, 60)}.

- first point of section {n}
- a second point with **bold** and a [reference](https://example.org/{n})
  - nested point {prose(n, 6)}
  - another nested point
- third point

1. numbered step {n}
2. second step
3. third step

> {prose(n + 2, 25)}
> continues the quote.

```python
def handler_{n}(request):
    total = 0
    for item in request.items:
        total += item.price * item.count
    return {{"id": {n}, "total": total}}
```

| Name | Value | Note |
|------|------:|------|
| alpha {n} | {n} | plain |
| beta {n} | {n}.5 | *styled* |
| gamma {n} | {n * 2} | `code` |

"""


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_corpus.py SIZE_MB OUT.md")
    target = float(sys.argv[1]) * 1024 * 1024
    parts, size, n = ["# Benchmark corpus\n\n"], 0, 0
    while size < target:
        n += 1
        text = section(n)
        parts.append(text)
        size += len(text.encode())
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        out.write("".join(parts))


main()
