#!/usr/bin/env python3
"""Independent reference for the combinatorics tests, built on itertools.

Arguments are requests; each prints lines of whitespace-separated fields:
  perm N       "perm n rank p1..pn" for n = 1..N, permutations of 1..n in
               lexicographic order (rank = position in that order)
  comb N       "comb n k rank t1..tk" for 0 <= k <= n <= N, k-subsets of 1..n
               in lexicographic order
  binom N      "binom n k C(n,k)" for 0 <= n <= N, -1 <= k <= n + 1 (0 outside)
  distinct L   L is a comma-separated item list: "distinct L rank growing v1..vn"
               once per distinct item sequence, rank being the lexicographic
               rank of the first permutation of positions giving it, growing 1
               when every item is at most one above all items before it
"""
import itertools
import math
import sys


def growing(seq):
    top = 0
    for v in seq:
        if v > top + 1:
            return False
        top = max(top, v)
    return True


def main(args):
    out = []
    i = 0
    while i < len(args):
        what, arg = args[i], args[i + 1]
        i += 2
        if what == "perm":
            for n in range(1, int(arg) + 1):
                for rank, p in enumerate(itertools.permutations(range(1, n + 1))):
                    out.append(" ".join(map(str, ("perm", n, rank) + p)))
        elif what == "comb":
            for n in range(0, int(arg) + 1):
                for k in range(0, n + 1):
                    for rank, t in enumerate(itertools.combinations(range(1, n + 1), k)):
                        out.append(" ".join(map(str, ("comb", n, k, rank) + t)))
        elif what == "binom":
            for n in range(0, int(arg) + 1):
                for k in range(-1, n + 2):
                    value = math.comb(n, k) if 0 <= k <= n else 0
                    out.append(f"binom {n} {k} {value}")
        elif what == "distinct":
            items = [int(v) for v in arg.split(",")]
            first = {}
            for rank, order in enumerate(itertools.permutations(range(len(items)))):
                seq = tuple(items[j] for j in order)
                first.setdefault(seq, rank)
            for seq, rank in first.items():
                fields = ("distinct", arg, rank, int(growing(seq))) + seq
                out.append(" ".join(map(str, fields)))
        else:
            print(f"unknown request {what}", file=sys.stderr)
            return 2
    sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
