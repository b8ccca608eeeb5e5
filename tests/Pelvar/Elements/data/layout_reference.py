#!/usr/bin/env python3
"""Independent reference for element size limits, layout rules and the box layout.

Written from the rules of the limits and rules (post-processing, rule codes)
and of the box layout (collection, bottom-to-top pass, top-to-bottom
distribution with passes A, B and C, exclusion, placement, the driver), not
from the C++ code. Every arithmetic step is rounded to 32-bit float, as the
element fields are floats.

Choices made where the rules leave a gap (the same as the product's):
- pass B: when the preferred lengths left to share by sum to 0, the child's
  tentative length is its minimum (so it is pinned there);
- pass C: with no weight left to share by, the tentative length is 0;
- the driver's repetitions use the preferred size again when both sizes
  asked for were 0 or less;
- an empty group (kinds 1 to 3) collects its saved limits (its saved minimum
  as preferred size) instead of its working values, so that its margins are
  not added again on every pass.

Input (JSON): a list of cases
  {"tree": NODE, "layouts": [{"size": [W, H], "invalidate": [INDEX, ...]}, ...]}
NODE: {"kind", "weight", "ortho", "limits": [minW, maxW, minH, maxH],
       "margins": [l, t, r, b], "gap", "flags", "hidden",
       "rules": [[code, operand], ...], "pref": [w, h] or null,
       "bp": [measureWidth, threshold, action, FIRST, SECOND] or null,
       "children": [NODE, ...]}
"pref" set: the leaf's own preferred-size computation yields that size, then
post-processing; null: the base computation (preferred = minimum). INDEX is
the pre-order index of a node whose layout is invalidated (preferred size
forgotten) before that layout; FIRST and SECOND are pre-order indexes of the
breakpoint's elements (-1 for none).

Output: for every case and layout one line
  "case C layout L: l t r b | l t r b | ..."
with every node's frame in pre-order, then one line
  "case C layout L limits: minW maxW minH maxH prefW prefH | ..."

Usage: layout_reference.py IN.json OUT.txt
"""
import json
import math
import struct
import sys

_F = struct.Struct("<f")


def f32(x):
    return _F.unpack(_F.pack(x))[0]


def larger(a, b):
    return a if a > b else b


def smaller(a, b):
    return a if a < b else b


def floor(x):
    return f32(float(math.floor(x)))


FLAG_EXCLUDED = 0x1
FLAG_REMOVE_WHEN_SMALL = 0x200
FLAG_CHECK_CHILDREN = 0x800
FLAG_MAXW_IS_MIN_OF_MAXWS = 0x1000000
FLAG_MAXH_IS_MIN_OF_MAXHS = 0x2000000
FLAG_EXCLUDE_WHEN_HIDDEN = 0x4000000


class Node:
    def __init__(self, d, parent):
        self.parent = parent
        self.kind = d["kind"]
        self.weight = f32(d["weight"])
        self.ortho = f32(d["ortho"])
        lim = [f32(v) for v in d["limits"]]
        self.minW, self.maxW, self.minH, self.maxH = lim
        self.sMinW, self.sMaxW, self.sMinH, self.sMaxH = lim
        self.prefW = -1.0
        self.prefH = -1.0
        self.own_pref = None if d.get("pref") is None else [f32(v) for v in d["pref"]]
        self.mL, self.mT, self.mR, self.mB = [f32(v) for v in d["margins"]]
        self.gap = f32(d["gap"])
        self.flags = d["flags"]
        self.hidden = d["hidden"]
        self.rules = [(int(c), f32(o)) for c, o in d["rules"]][:8]
        self.frame = [0.0, 0.0, 1.0, 1.0]
        self.assigned = 0.0
        self.fixed = False
        self.bp = d.get("bp")
        self.bp_state = 0
        self.children = [Node(c, self) for c in d.get("children", [])]

    def preorder(self):
        yield self
        for c in self.children:
            yield from c.preorder()


# ---- limits and rules ----

def post_process(e):
    if e.weight == -2.0:
        e.minW = e.maxW = e.prefW
        e.minH = e.maxH = e.prefH
    if e.minW < e.sMinW:
        e.minW = e.sMinW
    if e.minW > e.sMaxW:
        e.minW = e.sMaxW
    if e.minH < e.sMinH:
        e.minH = e.sMinH
    if e.minH > e.sMaxH:
        e.minH = e.sMaxH
    e.maxW = larger(e.sMinW, smaller(e.maxW, e.sMaxW))
    e.maxH = larger(e.sMinH, smaller(e.maxH, e.sMaxH))
    e.prefW = smaller(e.maxW, larger(e.minW, e.prefW))
    e.prefH = smaller(e.maxH, larger(e.minH, e.prefH))

    for code, operand in e.rules:
        if code == 0:
            break
        op = code & 0xF
        if op >= 8 or op == 1:
            continue
        src = (code >> 4) & 0xF
        s = {1: e.prefW, 2: e.prefH, 3: e.minW, 4: e.maxW, 5: e.minH, 6: e.maxH}.get(src, operand)
        targets = []
        if code & 0x100:
            targets.append(e.prefW)
        if code & 0x200:
            targets.append(e.prefH)
        if code & 0x400:
            targets.append(e.minW)
        if code & 0x800:
            targets.append(e.maxW)
        if code & 0x1000:
            targets.append(e.minH)
        if code & 0x2000:
            targets.append(e.maxH)
        if op == 0:
            v = s
        elif op == 2:
            v = f32(s + operand)
        elif op == 3:
            v = floor(f32(s * operand))
        elif op == 4:
            v = smaller(s, operand)
        elif op == 5:
            v = larger(s, operand)
        elif op == 6:
            v = s
            for t in targets:
                v = smaller(v, t)
        else:
            v = s
            for t in targets:
                v = larger(v, t)
        if code & 0x100:
            e.prefW = v
        if code & 0x200:
            e.prefH = v
        if code & 0x400:
            e.minW = v
            if e.maxW < v:
                e.maxW = v
            if e.prefW < v:
                e.prefW = v
        if code & 0x800:
            e.maxW = v
            if e.minW > v:
                e.minW = v
            if e.prefW > v:
                e.prefW = v
        if code & 0x1000:
            e.minH = v
        if code & 0x2000:
            e.maxH = v


def calc_preferred(e):
    if e.own_pref is not None:
        e.prefW, e.prefH = e.own_pref
    else:
        e.prefW, e.prefH = e.minW, e.minH
    post_process(e)


# ---- collection ----

def takes_part(c, parent):
    if c.flags & FLAG_EXCLUDED:
        return False
    if not (c.flags & FLAG_EXCLUDE_WHEN_HIDDEN):
        return True
    return c.hidden <= parent.hidden


class Sums:
    def __init__(self):
        self.maxMinW = self.maxMinH = self.maxMaxW = self.maxMaxH = 0.0
        self.maxPrefW = self.maxPrefH = 0.0
        self.sumMinW = self.sumMinH = self.sumMaxW = self.sumMaxH = 0.0
        self.sumPrefW = self.sumPrefH = 0.0
        self.sumWeight = 0.0
        self.minMaxW = self.minMaxH = 100000.0


def own_sums(minW, maxW, minH, maxH, prefW, prefH):
    s = Sums()
    s.maxMinW = s.sumMinW = minW
    s.maxMinH = s.sumMinH = minH
    s.maxMaxW = s.sumMaxW = s.minMaxW = maxW
    s.maxMaxH = s.sumMaxH = s.minMaxH = maxH
    s.maxPrefW = s.sumPrefW = prefW
    s.maxPrefH = s.sumPrefH = prefH
    return s


def collect(e, force):
    if not e.children:
        return own_sums(e.minW, e.maxW, e.minH, e.maxH, e.prefW, e.prefH)
    s = Sums()
    for c in e.children:
        if c.kind != 0:
            bottom_to_top(c)
        elif force or c.prefW <= 0:
            calc_preferred(c)
            post_process(c)
            if c.prefW < 0:
                calc_preferred(c)
                post_process(c)
        if c.minW < c.sMinW:
            c.minW = c.sMinW
        if c.minH < c.sMinH:
            c.minH = c.sMinH
        if c.maxW > c.sMaxW:
            c.maxW = c.sMaxW
        if c.maxH > c.sMaxH:
            c.maxH = c.sMaxH
        c.prefW = smaller(c.maxW, larger(c.minW, c.prefW))
        c.prefH = smaller(c.maxH, larger(c.minH, c.prefH))
        if not takes_part(c, e):
            continue
        minW, maxW, prefW = c.minW, c.maxW, c.prefW
        minH, maxH, prefH = c.minH, c.maxH, c.prefH
        if c.weight == -2.0:
            minW = maxW = prefW
            minH = maxH = prefH
        s.maxMinW = larger(s.maxMinW, minW)
        s.maxMinH = larger(s.maxMinH, minH)
        s.maxMaxW = larger(s.maxMaxW, maxW)
        s.maxMaxH = larger(s.maxMaxH, maxH)
        s.maxPrefW = larger(s.maxPrefW, prefW)
        s.maxPrefH = larger(s.maxPrefH, prefH)
        s.minMaxW = smaller(s.minMaxW, maxW)
        s.minMaxH = smaller(s.minMaxH, maxH)
        s.sumMinW = f32(s.sumMinW + minW)
        s.sumMinH = f32(s.sumMinH + minH)
        s.sumMaxW = f32(s.sumMaxW + maxW)
        s.sumMaxH = f32(s.sumMaxH + maxH)
        s.sumPrefW = f32(s.sumPrefW + prefW)
        s.sumPrefH = f32(s.sumPrefH + prefH)
        s.sumWeight = f32(s.sumWeight + c.weight)
    return s


# ---- bottom-to-top pass ----

def matrix_columns(e):
    rows = [r for r in e.children if r.kind == 1]
    columns = 0
    gap = 0.0
    for r in rows:
        columns = max(columns, len(r.children))
    for r in rows:
        if r.gap != 0:
            gap = r.gap
            break
    if columns == 0:
        return 0.0
    total = 0.0
    for col in range(columns):
        cells = [r.children[col] for r in rows if col < len(r.children)]
        widest = cells[0].minW
        pmax = cells[0].prefW
        for cell in cells[1:]:
            widest = larger(widest, cell.minW)
            pmax = larger(pmax, cell.prefW)
        for cell in cells:
            cell.minW = widest
            cell.prefW = pmax
        total = f32(total + widest)
    return f32(f32(float(columns - 1) * gap) + total)


def bottom_to_top(e):
    force = e.prefW < 0
    hm = f32(e.mL + e.mR)
    vm = f32(e.mT + e.mB)
    if e.kind == 0:
        calc_preferred(e)
        post_process(e)
        if e.children:
            collect(e, force)
        return
    if e.children:
        s = collect(e, force)
    else:
        s = own_sums(e.sMinW, e.sMaxW, e.sMinH, e.sMaxH, e.sMinW, e.sMinH)
    n = sum(1 for c in e.children if takes_part(c, e))
    gaps = f32(float(n - 1) * e.gap) if n >= 2 else 0.0
    if e.kind == 1:
        e.minW = f32(s.sumMinW + hm)
        e.maxW = f32(s.sumMaxW + hm)
        e.minH = f32(s.maxMinH + vm)
        e.maxH = f32(s.maxMaxH + vm)
        if e.flags & FLAG_MAXH_IS_MIN_OF_MAXHS:
            e.maxH = larger(e.minH, f32(s.minMaxH + vm))
        e.prefW = f32(s.sumPrefW + hm)
        e.prefH = f32(s.maxPrefH + vm)
        if n >= 2:
            e.minW = f32(e.minW + gaps)
            e.maxW = f32(e.maxW + gaps)
            e.prefW = f32(e.prefW + gaps)
    elif e.kind == 2:
        e.minW = f32(s.maxMinW + hm)
        e.maxW = f32(s.maxMaxW + hm)
        if e.flags & FLAG_MAXW_IS_MIN_OF_MAXWS:
            e.maxW = larger(e.minW, f32(s.minMaxW + hm))
        e.minH = f32(s.sumMinH + vm)
        e.maxH = f32(s.sumMaxH + vm)
        e.prefW = f32(s.maxPrefW + hm)
        e.prefH = f32(s.sumPrefH + vm)
        if n >= 2:
            e.minH = f32(e.minH + gaps)
            e.maxH = f32(e.maxH + gaps)
            e.prefH = f32(e.prefH + gaps)
    elif e.kind == 3:
        e.minW = matrix_columns(e) if e.children else 0.0
        e.maxW = f32(s.maxMaxW + hm)
        if e.flags & FLAG_MAXW_IS_MIN_OF_MAXWS:
            e.maxW = larger(e.minW, f32(s.minMaxW + hm))
        e.minH = f32(s.sumMinH + vm)
        e.maxH = f32(s.sumMaxH + vm)
        e.prefW = e.minW
        e.prefH = f32(s.sumPrefH + vm)
        if n >= 2:
            e.minH = f32(e.minH + gaps)
            e.maxH = f32(e.maxH + gaps)
    post_process(e)


# ---- moving and resizing ----

def move_to(e, x, y):
    if x == e.frame[0] and y == e.frame[1]:
        return
    tx = floor(f32(x + 0.5))
    ty = floor(f32(y + 0.5))
    dx = f32(tx - e.frame[0])
    dy = f32(ty - e.frame[1])
    w = f32(e.frame[2] - e.frame[0])
    h = f32(e.frame[3] - e.frame[1])
    e.frame = [tx, ty, f32(tx + w), f32(ty + h)]
    if dx != 0 or dy != 0:
        for c in e.children:
            move_to(c, f32(c.frame[0] + dx), f32(c.frame[1] + dy))


def resize_to(e, w, h):
    if w == f32(e.frame[2] - e.frame[0]) and h == f32(e.frame[3] - e.frame[1]):
        return
    rw = floor(f32(w + 0.5))
    rh = floor(f32(h + 0.5))
    if rw >= 0:
        e.frame[2] = f32(e.frame[0] + rw)
    if rh >= 0:
        e.frame[3] = f32(e.frame[1] + rh)


# ---- hiding and breakpoints ----

def invalidate(e):
    e.prefW = -1.0
    e.prefH = -1.0


def add_hidden_below(e, delta):
    for c in e.children:
        c.hidden += delta
        add_hidden_below(c, delta)


def hide(e):
    e.hidden += 1
    add_hidden_below(e, 1)
    if e.hidden == 1 and e.flags & FLAG_EXCLUDE_WHEN_HIDDEN:
        invalidate(e)


def show(e):
    e.hidden -= 1
    add_hidden_below(e, -1)
    if e.hidden == 0 and e.flags & FLAG_EXCLUDE_WHEN_HIDDEN:
        invalidate(e)


def hidden_by_itself(e):
    return e.parent is not None and e.hidden > e.parent.hidden


def bp_hide(e):
    if e is None or hidden_by_itself(e):
        return
    e.flags |= FLAG_EXCLUDE_WHEN_HIDDEN
    hide(e)


def bp_show(e):
    if e is not None and hidden_by_itself(e):
        show(e)


def apply_breakpoint(e, width, height):
    if e.bp is None:
        return False
    by_width, threshold, action, first, second = e.bp
    m = width if by_width else height
    t = f32(threshold)
    if t < 0:
        if t == -1:
            t = e.minW if by_width else e.minH
        elif t == -2:
            t = e.prefW if by_width else e.prefH
        else:
            t = 0.0
    small = m <= t
    state = 1 if small else 2
    if e.bp_state == state:
        return False
    e.bp_state = state
    if action == 1:
        if small:
            bp_hide(first)
        else:
            bp_show(first)
    elif action == 2:
        if small:
            bp_hide(first)
            bp_show(second)
        else:
            bp_show(first)
            bp_hide(second)
    elif action in (3, 4) and first is not None:
        vertical_when_small = action == 3
        first.kind = 2 if small == vertical_when_small else 1
    invalidate(e)
    return True


# ---- top-to-bottom pass ----

def pref_len(c, vertical):
    return c.prefH if vertical else c.prefW


def min_len(c, vertical):
    return c.minH if vertical else c.minW


def max_len(c, vertical):
    return c.maxH if vertical else c.maxW


def distribute(g, vertical, innerW, innerH):
    inner = innerH if vertical else innerW
    cross = innerW if vertical else innerH
    while True:
        parts = [c for c in g.children if takes_part(c, g)]
        n = len(parts)
        avail = inner
        if n >= 2:
            avail = f32(avail - f32(float(n - 1) * g.gap))
        # pass A
        too_large = False
        sum_weight = 0.0
        sum_pref = 0.0
        for c in parts:
            if (c.minW if vertical else c.minH) > cross:
                too_large = True
            if c.weight > 0:
                sum_weight = f32(sum_weight + c.weight)
            sum_pref = f32(sum_pref + pref_len(c, vertical))
            c.fixed = False
        # pass B
        remaining = avail
        while True:
            accumulated = 0.0
            pinned = None
            for c in parts:
                if c.fixed:
                    accumulated = f32(accumulated + c.assigned)
                    continue
                if c.weight == -2.0:
                    pinned = (c, pref_len(c, vertical))
                    break
                if c.kind == 0 and c.weight != 0:
                    continue
                if sum_pref == 0:
                    length = min_len(c, vertical)
                else:
                    length = f32(f32(remaining * pref_len(c, vertical)) / sum_pref)
                    if vertical:
                        length = f32(length + 0.5)
                    length = floor(length)
                c.assigned = length
                if min_len(c, vertical) >= length:
                    pinned = (c, min_len(c, vertical))
                    break
                if length >= max_len(c, vertical):
                    pinned = (c, max_len(c, vertical))
                    break
                accumulated = f32(accumulated + length)
            if pinned is None:
                break
            c, length = pinned
            c.assigned = length
            c.fixed = True
            remaining = f32(remaining - length)
            sum_pref = f32(sum_pref - pref_len(c, vertical))
        # pass C
        leftover = f32(avail - accumulated)
        while True:
            pinned = None
            for c in parts:
                if c.fixed or not c.weight > 0:
                    continue
                if sum_weight > 0:
                    length = floor(f32(f32(leftover * c.weight) / sum_weight))
                else:
                    length = 0.0
                if length > max_len(c, vertical):
                    pinned = (c, max_len(c, vertical))
                    break
                if min_len(c, vertical) > length:
                    pinned = (c, min_len(c, vertical))
                    break
                c.assigned = length
            if pinned is None:
                break
            c, length = pinned
            c.assigned = length
            c.fixed = True
            sum_weight = f32(sum_weight - c.weight)
            leftover = f32(leftover - length)
        # exclusion
        if (g.flags & FLAG_CHECK_CHILDREN) and (leftover < 0 or too_large):
            victim = None
            for c in reversed(g.children):
                if (c.flags & FLAG_REMOVE_WHEN_SMALL) and not (c.flags & FLAG_EXCLUDED):
                    victim = c
                    break
            if victim is not None:
                victim.flags |= FLAG_EXCLUDED
                victim.frame = [0.0, 0.0, 0.0, 0.0]
                continue
        break

    again = False
    gf = list(g.frame)
    if vertical:
        y = g.mT
        for c in g.children:
            if not takes_part(c, g):
                continue
            a = c.assigned
            top = floor(f32(gf[1] + y))
            if c.weight == -2.0:
                w = c.prefW
            else:
                w = c.maxW if c.maxW < innerW else innerW
                if c.minW > w:
                    w = c.minW
            left = f32(floor(f32(f32(f32(innerW - w) * c.ortho) + gf[0])) + g.mL)
            bottom = floor(f32(top + a))
            if c.kind == 0 or c.weight == -2.0:
                right = floor(f32(left + w))
            else:
                right = floor(f32(left + innerW))
                limit = f32(f32(top + innerH) + g.mB)
                if bottom > limit:
                    bottom = limit
            c.frame = [left, top, right, bottom]
            if c.kind != 0 and top_to_bottom(c, f32(right - left), f32(bottom - top)):
                again = True
            resize_to(c, w if c.weight == -2.0 else f32(right - left), a)
            move_to(c, left, top)
            y = f32(f32(y + a) + g.gap)
    else:
        x = g.mL
        for c in g.children:
            if not takes_part(c, g):
                continue
            left = floor(f32(gf[0] + x))
            if c.weight == -3.0:
                c.assigned = larger(0.0, f32(f32(c.gap - x) - g.gap))
                h = c.prefH
                top = f32(floor(f32(f32(f32(innerH - h) * c.ortho) + gf[1])) + g.mT)
                resize_to(c, c.assigned, h)
                move_to(c, left, top)
                x = f32(f32(x + c.assigned) + g.gap)
                continue
            a = c.assigned
            if c.weight == -2.0:
                h = c.prefH
            else:
                h = c.maxH if c.maxH < innerH else innerH
                if c.minH > h:
                    h = c.minH
            top = f32(floor(f32(f32(f32(innerH - h) * c.ortho) + gf[1])) + g.mT)
            right = floor(f32(left + a))
            bottom = floor(f32(top + h))
            c.frame = [left, top, right, bottom]
            if c.kind != 0 and top_to_bottom(c, f32(right - left), f32(bottom - top)):
                again = True
            resize_to(c, a, h if c.weight == -2.0 else f32(bottom - top))
            move_to(c, left, top)
            x = f32(f32(x + a) + g.gap)
    return again


def top_to_bottom(e, width, height):
    if apply_breakpoint(e, width, height):
        return True
    innerW = f32(width - f32(e.mL + e.mR))
    if innerW < 0:
        innerW = 0.0
    innerH = f32(height - f32(e.mT + e.mB))
    if innerH < 0:
        innerH = 0.0
    if e.flags & FLAG_CHECK_CHILDREN:
        for c in e.children:
            c.flags &= ~FLAG_EXCLUDED
    if not e.children:
        return False
    if e.kind in (2, 3):
        return distribute(e, True, innerW, innerH)
    if e.kind == 1:
        return distribute(e, False, innerW, innerH)
    return False


# ---- driver ----

def clamp_span(v, a, b):
    lo, hi = smaller(a, b), larger(a, b)
    return lo if v < lo else (hi if v > hi else v)


def calculate_layout(e, width, height):
    if e.kind != 0:
        bottom_to_top(e)
    else:
        calc_preferred(e)
        post_process(e)

    def target():
        w, h = width, height
        if width <= 0 and height <= 0:
            w, h = e.prefW, e.prefH
        return clamp_span(w, e.minW, e.maxW), clamp_span(h, e.minH, e.maxH)

    w, h = target()
    again = top_to_bottom(e, w, h)
    reps = 0
    while again and reps < 20:
        reps += 1
        bottom_to_top(e)
        w, h = target()
        again = top_to_bottom(e, w, h)
    resize_to(e, w, h)


def fmt(v):
    return "%.9g" % (v + 0.0)


def main():
    cases = json.load(open(sys.argv[1]))
    out = []
    for ci, case in enumerate(cases):
        root = Node(case["tree"], None)
        nodes = list(root.preorder())
        for n in nodes:
            if n.bp is not None:
                bw, t, a, first, second = n.bp
                n.bp = (bool(bw), t, a, nodes[first] if first >= 0 else None,
                        nodes[second] if second >= 0 else None)
        for li, lay in enumerate(case["layouts"]):
            for index in lay.get("invalidate", []):
                nodes[index].prefW = -1.0
                nodes[index].prefH = -1.0
            w, h = [f32(v) for v in lay["size"]]
            calculate_layout(root, w, h)
            out.append("case %d layout %d: " % (ci, li) + " | ".join(
                " ".join(fmt(v) for v in n.frame) for n in nodes))
            out.append("case %d layout %d limits: " % (ci, li) + " | ".join(
                " ".join(fmt(v) for v in (n.minW, n.maxW, n.minH, n.maxH, n.prefW, n.prefH))
                for n in nodes))
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
