"""The thirteen rule sets the product ships, transcribed row by row.

Kept apart from the product's own table so the two can be compared. Every
list stands in append order. Weights are as stored before balancing: whole
numbers for the classical, default and pop sets (balanced after the last
row), decimals already on the balanced scale for the modal sets (never
balanced). A decimal stands for the nearest single-precision value.

  start: (opening chord, weight)
  end:   (closing chord, weight)
  rules: (this chord, [(next chord, weight), ...]) in group order
"""

RULE_SETS = [
    {
        "name": "Mozart Major Scale Rules",
        "builder": "CreateMajorMozartRules",
        "balanced": True,
        "start": [
            ("I", 20), ("IIm", 2), ("IV", 8), ("V", 10), ("VIIdim", 10), ("VIm", 12),
        ],
        "end": [
            ("V", 20), ("IV", 16), ("IVm", 12), ("VIIdim", 8), ("VIm", 20),
        ],
        "rules": [
            ("I", [("VIm", 5), ("IV", 15), ("IIm", 13), ("VIIdim", 5), ("V", 52)]),
            ("IIm", [("VIIdim", 18), ("V", 77)]),
            ("IIIm", [("I", 67), ("VIm", 33)]),
            ("IV", [("I", 50), ("IIm", 19), ("VIIdim", 10), ("V", 21)]),
            ("V", [("I", 94), ("VIm", 4)]),
            ("VIm", [("I", 9), ("IV", 14), ("IIm", 52), ("VIIdim", 4), ("V", 21)]),
            ("VIIdim", [("I", 82), ("V", 16)]),
        ],
    },
    {
        "name": "Bach Major Scale Rules",
        "builder": "CreateMajorBachRules",
        "balanced": True,
        "start": [
            ("I", 20), ("IIm", 2), ("IV", 8), ("V", 10), ("VIIdim", 10), ("VIm", 12),
        ],
        "end": [
            ("V", 20), ("IV", 16), ("IVm", 12), ("VIIdim", 8), ("VIm", 20),
        ],
        "rules": [
            ("I", [("VIm", 9), ("IV", 28), ("IIm", 15), ("VIIdim", 6), ("V", 41)]),
            ("IIm", [("VIIdim", 25), ("V", 71)]),
            ("IIIm", [("VIm", 32), ("IV", 52), ("V", 6)]),
            ("IV", [("I", 22), ("IIm", 13), ("VIIdim", 23), ("V", 39)]),
            ("V", [("I", 82), ("VIm", 9), ("IV", 7)]),
            ("VIm", [("I", 12), ("IV", 11), ("IIm", 30), ("VIIdim", 9), ("V", 33)]),
            ("VIIdim", [("I", 91), ("V", 4), ("VIm", 3)]),
        ],
    },
    {
        "name": "Mozart Harmonic Minor Scale Rules",
        "builder": "CreateMinorMozartRules",
        "balanced": True,
        "start": [
            ("Im", 20), ("IIdim", 2), ("IVm", 16), ("V", 10),
        ],
        "end": [
            ("V", 20), ("IVm", 20), ("VIIdim", 8),
        ],
        "rules": [
            ("Im", [("VI", 5), ("IVm", 8), ("IIdim", 9), ("VIIdim", 11), ("V", 67)]),
            ("IIdim", [("V", 71), ("VIIdim", 27)]),
            ("III", [("IVm", 100)]),
            ("IVm", [("Im", 43), ("IIdim", 10), ("VIIdim", 9), ("V", 39)]),
            ("V", [("Im", 81), ("VI", 8), ("IVm", 5), ("VIIdim", 5)]),
            ("VI", [("IVm", 19), ("IIdim", 58), ("VIIdim", 13), ("V", 6)]),
            ("VIIdim", [("Im", 74), ("V", 25)]),
        ],
    },
    {
        "name": "Bach Harmonic Minor Scale Rules",
        "builder": "CreateMinorBachRules",
        "balanced": True,
        "start": [
            ("Im", 20), ("IIdim", 2), ("IVm", 16), ("V", 10),
        ],
        "end": [
            ("V", 20), ("IVm", 20), ("VIIdim", 8),
        ],
        "rules": [
            ("Im", [("VI", 9), ("IVm", 20), ("IIdim", 18), ("VIIdim", 12), ("V", 41)]),
            ("IIdim", [("V", 89), ("VIIdim", 7)]),
            ("III", [("Im", 6), ("VI", 31), ("IVm", 25), ("IIdim", 6), ("VIIdim", 13), ("V", 19)]),
            ("IVm", [("Im", 22), ("IIdim", 14), ("VIIdim", 15), ("V", 48)]),
            ("V", [("Im", 80), ("VI", 10), ("IVm", 6)]),
            ("VI", [("IVm", 14), ("IIdim", 54), ("VIIdim", 8), ("V", 19)]),
            ("VIIdim", [("Im", 81), ("V", 15)]),
        ],
    },
    {
        "name": "Default Major Scale Rules",
        "builder": "CreateMajorRules",
        "balanced": True,
        "start": [
            ("I", 10), ("IIm", 1), ("Imaj7", 3), ("IV", 4), ("IVmaj7", 3), ("V", 5), ("V7", 5),
            ("VIm", 6),
        ],
        "end": [
            ("V", 10), ("IV", 8), ("IVm", 6), ("V7", 4), ("VIm", 10),
        ],
        "rules": [
            ("I", [("IIm", 5), ("IIIm", 3), ("IV", 10), ("V", 10), ("VIm", 9)]),
            ("Imaj7", [("IIm7", 5), ("IVmaj7", 5), ("VIm7", 6)]),
            ("IIm", [("V", 10), ("IIIm", 5), ("IV", 5), ("V7", 6), ("VIIm7b5", 3)]),
            ("IIm7", [("IV", 5), ("IVmaj7", 5), ("V7", 10)]),
            ("IIIm", [("VIm", 10), ("IV", 10), ("IVmaj7", 5), ("I", 1)]),
            ("IIIm7", [("I", 3), ("IVmaj7", 5), ("VIm7", 10)]),
            ("IV", [("IIm", 5), ("V", 10), ("I", 9), ("V7", 8), ("VIIm7b5", 3)]),
            ("IVmaj7", [("IIIm7", 1), ("V", 5), ("V7", 5), ("VIm7", 5), ("VIIm7b5", 10)]),
            ("V", [("I", 10), ("IIIm", 1), ("IV", 8), ("VIm", 4)]),
            ("V7", [("I", 10), ("Imaj7", 5), ("IIm7", 1), ("IIIm7", 1)]),
            ("VIm", [("IIIm", 2), ("IV", 10), ("V", 5), ("I", 8)]),
            ("VIm7", [("IIm7", 8), ("IVmaj7", 8)]),
            ("VIIdim", [("I", 10)]),
            ("VIIm7b5", [("I", 5), ("V7", 10)]),
        ],
    },
    {
        "name": "Default Minor Scale Rules",
        "builder": "CreateMinorRules",
        "balanced": True,
        "start": [
            ("Im", 10), ("IIdim", 1), ("IVm", 8), ("Vm", 5),
        ],
        "end": [
            ("Vm", 10), ("IVm", 10), ("VII", 4),
        ],
        "rules": [
            ("Im", [("IIdim", 1), ("III", 10), ("IVm", 10), ("Vm", 10), ("VI", 10), ("VII", 10)]),
            ("IIdim", [("Vm", 10), ("VII", 3)]),
            ("III", [("IVm", 4), ("VI", 10)]),
            ("IVm", [("Vm", 10), ("IIdim", 5), ("VII", 3), ("Im", 10)]),
            ("Vm", [("Im", 10), ("VI", 4)]),
            ("VI", [("IIdim", 10), ("Vm", 4)]),
            ("VII", [("Im", 10), ("Vm", 4)]),
        ],
    },
    {
        "name": "Pop Major Scale Rules",
        "builder": "CreateMajorScalePopRules",
        "balanced": True,
        "start": [
            ("I", 92), ("I7", 3), ("I9", 1), ("Imaj7", 16), ("Imaj9", 2), ("IIm", 3), ("IIm7", 2),
            ("IV", 3), ("V", 3), ("V7", 2), ("VIm", 1), ("VIIm7b5", 1),
        ],
        "end": [
            ("I", 23), ("I7", 1), ("II", 1), ("II7", 1), ("II9", 1), ("IIm", 3), ("IIm7", 2),
            ("IImaj7", 1), ("bIII", 2), ("bIII7", 2), ("bIIImaj7", 3), ("IIIm", 4), ("IIIm7", 4),
            ("IIIm9", 1), ("IV", 11), ("IV7", 1), ("IVmaj7", 3), ("V", 18), ("V13", 1), ("V7", 23),
            ("V9", 4), ("VIm", 2), ("VIm7", 1), ("VIIm", 2), ("VIIm7b5", 14),
        ],
        "rules": [
            ("I", [
                ("Imaj9", 2), ("bII", 1), ("bIIdim7", 1), ("II7", 2), ("IIm", 6), ("IIm7", 5),
                ("IIm9", 1), ("bIII", 4), ("bIII7", 2), ("bIIImaj7", 1), ("IIIm", 13),
                ("IIIm7", 10), ("IV", 16), ("IVadd9", 1), ("IVm", 1), ("IVmaj7", 4), ("V", 6),
                ("V7", 3), ("VI7", 1), ("VIm", 6), ("VIm7", 5), ("VIm9", 1), ("VImadd9", 1),
                ("VIIm7b5", 1),
            ]),
            ("I7", [("bII7", 1), ("bIII7", 1), ("IV7", 1)]),
            ("I9", [("bII9", 1)]),
            ("Idim", [("I7", 1)]),
            ("Imaj7", [
                ("bIImaj7", 1), ("IIm7", 2), ("IIIm7", 5), ("IIIm9", 1), ("IV", 6), ("IVmaj7", 2),
                ("IVmaj9", 1), ("V7", 1), ("VIm7", 2),
            ]),
            ("Imaj9", [("IIm7", 1), ("IIIm7", 2), ("VIm7", 1)]),
            ("bII", [("II", 1)]),
            ("bII7", [("II7", 1)]),
            ("bII9", [("II9", 1)]),
            ("bIIdim7", [("IIm", 1)]),
            ("bIImaj7", [("IImaj7", 1)]),
            ("II7", [("V", 1), ("V7", 1)]),
            ("IIm", [
                ("I", 1), ("IIIm", 1), ("IV", 5), ("V", 6), ("V7", 3), ("VIIm", 2), ("VIIm7b5", 4),
            ]),
            ("IIm6", [("V13", 1), ("VIIm7b5", 2)]),
            ("IIm7", [
                ("I", 1), ("IIIm7", 1), ("IV", 2), ("IVm7", 1), ("IVmaj7", 3), ("V7", 5),
                ("V9", 2), ("VIIm", 1), ("VIIm7b5", 3),
            ]),
            ("IIm9", [
                ("IIIm7", 1), ("IVm7", 1), ("IVmaj7", 1), ("IVmaj9", 1), ("VIm7", 1),
                ("VIIm7b5", 1),
            ]),
            ("IImadd9", [("V", 1)]),
            ("bIII", [("I", 1), ("IV", 2), ("IVadd9", 1), ("V", 2), ("V7", 1)]),
            ("bIII7", [("IV", 1), ("IV7", 1), ("V7", 1)]),
            ("IIIm", [("IIm", 4), ("IV", 2), ("IVmaj7", 1), ("V", 1), ("VIm", 5)]),
            ("IIIm7", [
                ("IIm", 1), ("IIm7", 3), ("IIm9", 2), ("IVmaj7", 1), ("IVmaj9", 1), ("V7", 1),
                ("VIm7", 4), ("VIm9", 5),
            ]),
            ("IIIm9", [("IVmaj7", 1)]),
            ("IV", [
                ("I", 3), ("IIm", 4), ("IIm6", 1), ("IIm7", 2), ("IImadd9", 1), ("bIII", 4),
                ("bIII7", 1), ("IIIm", 1), ("#IVdim7", 1), ("V", 8), ("V7", 4), ("VIIm", 1),
                ("VIIm7b5", 5),
            ]),
            ("IV7", [("V7", 1)]),
            ("IVadd9", [("IIm6", 1), ("bIII7", 1)]),
            ("IVm", [("Idim", 1)]),
            ("IVm7", [("IIm9", 1), ("VIIm7b5", 2)]),
            ("IVmaj7", [
                ("I", 1), ("bIII", 1), ("bIIImaj7", 1), ("IIIm7", 1), ("V7", 3), ("V9", 1),
                ("VIm7", 2), ("VIIm7b5", 5),
            ]),
            ("IVmaj9", [("IIm9", 1), ("V7", 2), ("V9", 1)]),
            ("#IVdim7", [("I", 1)]),
            ("V", [
                ("I", 3), ("IIm", 1), ("IIIm", 2), ("IIIm9", 1), ("IV", 4), ("VIm", 1),
                ("VIIm", 1), ("VIIm7b5", 2),
            ]),
            ("V7", [("I", 8), ("Imaj7", 2), ("IIm7", 1), ("bIIImaj7", 1), ("IIIm7", 2), ("IV", 1)]),
            ("V9", [("I", 1)]),
            ("VI7", [("IIm", 1)]),
            ("VIm", [("IIm", 4), ("IV", 4), ("V", 2), ("VIIm", 1)]),
            ("VIm7", [
                ("IIm7", 4), ("IV", 1), ("IVmaj7", 3), ("IVmaj9", 1), ("V7", 2), ("VIIm7b5", 2),
            ]),
            ("VIm9", [("IIm7", 1), ("IIm9", 1), ("IVm7", 1), ("V", 1), ("V7", 1), ("V9", 1)]),
            ("VImadd9", [("IIm6", 1)]),
            ("VIIm", [("I", 2), ("Imaj7", 1), ("V", 1)]),
            ("VIIm7b5", [("I", 3), ("Imaj7", 2), ("V", 1), ("V7", 7), ("VIm7", 1)]),
        ],
    },
    {
        "name": "Pop Minor Scale Rules",
        "builder": "CreateMinorScalePopRules",
        "balanced": True,
        "start": [
            ("Im", 103), ("Im7", 11), ("IIm7b5", 5), ("IVm", 4), ("IVm7", 1), ("Vm", 2),
            ("VIdim7", 1), ("#VIIdim7", 2),
        ],
        "end": [
            ("I", 2), ("Im", 16), ("IIdim", 1), ("IIm7b5", 8), ("III", 3), ("IIImaj7", 2),
            ("IVm", 4), ("IVm7", 4), ("V", 1), ("V7", 24), ("V9", 1), ("Vm", 14), ("Vm7", 2),
            ("VI", 2), ("VImaj7", 3), ("VII", 16), ("VII7", 7), ("VIImaj7", 1), ("#VIIdim7", 18),
        ],
        "rules": [
            ("Im", [
                ("Im9", 1), ("II7", 1), ("IIdim", 1), ("IIm7b5", 6), ("III", 27), ("IIImaj7", 7),
                ("IVm", 8), ("IVm7", 6), ("V", 1), ("V7", 2), ("Vm", 3), ("Vm7", 2), ("VI", 21),
                ("VIdim7", 1), ("VImaj7", 4), ("VII", 8), ("VII7", 2), ("VII9", 1),
                ("#VIIdim7", 1),
            ]),
            ("Im7", [
                ("Im", 1), ("IIm7b5", 1), ("IIImaj7", 3), ("IIImaj9", 1), ("IVm", 1), ("IVm7", 2),
                ("VII", 1), ("VII7", 2),
            ]),
            ("Im9", [("VII7", 1)]),
            ("II7", [("Vm", 1)]),
            ("IIdim", [("V7", 3), ("Vm", 1), ("VII", 3), ("VII7", 1), ("#VIIdim7", 3)]),
            ("IIdim7", [("Im", 1), ("IVdim7", 1)]),
            ("IIm7b5", [
                ("IVm", 1), ("V7", 3), ("Vm", 2), ("Vm7", 2), ("VI", 1), ("VImaj7", 2),
                ("VII7", 2), ("VIIm7b5", 1), ("#VIIdim7", 4),
            ]),
            ("III", [
                ("IIm7b5", 3), ("IVm", 2), ("V7", 3), ("Vm", 10), ("VI", 5), ("VII", 3),
                ("#VIIdim7", 4),
            ]),
            ("IIImaj7", [
                ("IIm7b5", 2), ("IVm7", 1), ("Vm7", 6), ("VImaj7", 1), ("VII7", 1), ("VIImaj7", 1),
                ("#VIIdim7", 1),
            ]),
            ("IIImaj9", [("IVm7", 1)]),
            ("IVdim7", [("Im", 1)]),
            ("IVm", [
                ("Im", 1), ("IIm7b5", 2), ("V7", 4), ("V9", 1), ("Vm", 3), ("VI", 2), ("VII", 3),
                ("VII7", 3), ("#VIIdim7", 5),
            ]),
            ("IVm7", [("Im", 1), ("IIm7b5", 2), ("V7", 2), ("Vm7", 1), ("VImaj7", 3), ("VII7", 2)]),
            ("V7", [("I", 1), ("Im", 3), ("IIm7b5", 1), ("VII", 2), ("#VIIdim7", 2)]),
            ("V9", [("I", 1)]),
            ("Vm", [
                ("Im", 2), ("IIm7b5", 1), ("IVm", 2), ("IVm7", 1), ("VI", 6), ("VII", 2),
                ("#VIIdim7", 2),
            ]),
            ("Vm7", [("IIm7b5", 1), ("IVm7", 2), ("VImaj7", 6)]),
            ("VI", [
                ("IIdim", 8), ("III", 1), ("IVm", 8), ("V7", 6), ("Vm", 5), ("VII", 6),
                ("#VIIdim7", 2),
            ]),
            ("VI7", [("V7", 1)]),
            ("VI9", [("V9", 1)]),
            ("VIdim7", [("V7", 1), ("VImaj7", 1), ("#VIIdim7", 1)]),
            ("VImaj7", [
                ("IIdim", 3), ("IIm7b5", 2), ("III", 1), ("IIImaj7", 1), ("IVm", 2), ("IVm7", 1),
                ("V7", 3), ("VIdim7", 1), ("VII7", 1),
            ]),
            ("VII", [("III", 4), ("IIImaj7", 1), ("V7", 2), ("Vm", 2), ("VI", 3)]),
            ("VII7", [("Im", 3), ("IIImaj7", 3), ("VI7", 1), ("VImaj7", 1)]),
            ("VII9", [("VI9", 1)]),
            ("VIIm7b5", [("Im7", 1)]),
            ("#VIIdim7", [("Im", 3), ("IIdim7", 2), ("V7", 3), ("Vm", 1)]),
        ],
    },
    {
        "name": "Aeolian Minor Scale Rules v1",
        "builder": "CreateAeolianMinorRules",
        "balanced": False,
        "start": [
            ("Im", 1), ("Im7", 1), ("III", 0.1), ("IIImaj7", 0.1), ("IVm", 0.4), ("Vm", 0.2),
            ("VI", 0.33), ("VImaj7", 0.33),
        ],
        "end": [
            ("Im", 1), ("Im7", 0.75), ("III", 0.5), ("IVm", 0.5), ("IVm7", 0.5), ("Vm", 0.33),
            ("Vm7", 0.33), ("VI", 0.5), ("VImaj7", 0.5), ("VII", 0.1), ("VII7", 0.1),
        ],
        "rules": [
            ("Im", [
                ("Im7", 0.5), ("IIdim", 0.2), ("IIm7b5", 0.2), ("III", 0.5), ("IIImaj7", 0.5),
                ("IVm", 1), ("IVm7", 1), ("Vm", 0.33), ("Vm7", 0.33), ("VI", 0.8), ("VImaj7", 0.8),
                ("VII", 0.5), ("VII7", 0.5),
            ]),
            ("Im7", [
                ("Im", 0.5), ("IIdim", 0.2), ("IIm7b5", 0.2), ("III", 0.5), ("IIImaj7", 0.5),
                ("IVm", 1), ("IVm7", 1), ("Vm7", 0.33), ("VI", 0.33), ("VImaj7", 0.8),
                ("VII", 0.8), ("VII7", 0.5),
            ]),
            ("IIdim", [
                ("Im", 1), ("Im7", 1), ("IVm", 0.5), ("IVm7", 0.5), ("VII", 0.66), ("VII7", 0.66),
            ]),
            ("IIm7b5", [
                ("Im", 1), ("Im7", 1), ("IVm", 0.5), ("IVm7", 0.5), ("VII", 0.66), ("VII7", 0.66),
            ]),
            ("III", [
                ("Im", 0.8), ("Im7", 0.8), ("IVm", 1), ("IVm7", 1), ("Vm", 0.33), ("Vm7", 0.33),
                ("VI", 1), ("VImaj7", 1), ("VII", 0.33), ("VII7", 0.33),
            ]),
            ("IIImaj7", [
                ("Im", 0.8), ("Im7", 0.8), ("IVm", 1), ("IVm7", 1), ("Vm", 0.33), ("Vm7", 0.33),
                ("VI", 1), ("VImaj7", 1), ("VII", 0.33), ("VII7", 0.33),
            ]),
            ("IVm", [
                ("Im", 1), ("Im7", 1), ("IIdim", 0.33), ("IIm7b5", 0.33), ("III", 0.33),
                ("IIImaj7", 0.33), ("Vm", 0.8), ("Vm7", 0.8), ("VI", 0.66), ("VImaj7", 0.66),
                ("VII", 0.33), ("VII7", 0.33),
            ]),
            ("IVm7", [
                ("Im", 1), ("Im7", 1), ("IIdim", 0.33), ("IIm7b5", 0.33), ("III", 0.33),
                ("IIImaj7", 0.33), ("Vm", 0.8), ("Vm7", 0.8), ("VI", 0.66), ("VImaj7", 0.66),
                ("VII", 0.33), ("VII7", 0.33),
            ]),
            ("Vm", [
                ("Im", 1), ("Im7", 1), ("IIdim", 0.2), ("IIm7b5", 0.2), ("IIImaj7", 0.33),
                ("IVm", 1), ("IVm7", 1), ("VI", 1), ("VImaj7", 1),
            ]),
            ("Vm7", [
                ("Im", 1), ("Im7", 1), ("IIdim", 0.2), ("IIm7b5", 0.2), ("IIImaj7", 0.33),
                ("IVm", 1), ("IVm7", 1), ("VI", 1), ("VImaj7", 1),
            ]),
            ("VI", [
                ("Im", 1), ("Im7", 1), ("IIdim", 0.2), ("IIm7b5", 0.2), ("III", 0.2),
                ("IIImaj7", 0.2), ("IVm", 1), ("IVm7", 1), ("Vm", 1), ("Vm7", 1), ("VII", 0.33),
                ("VII7", 0.33),
            ]),
            ("VImaj7", [
                ("Im", 1), ("Im7", 1), ("IIdim", 0.2), ("IIm7b5", 0.2), ("III", 0.2),
                ("IIImaj7", 0.2), ("IVm", 1), ("IVm7", 1), ("Vm", 1), ("Vm7", 0.93), ("VII", 0.33),
                ("VII7", 0.33),
            ]),
            ("VII", [
                ("Im", 1), ("Im7", 1), ("IIdim", 0.2), ("IIm7b5", 0.2), ("IVm", 0.8),
                ("IVm7", 0.8), ("Vm", 0.5), ("Vm7", 0.5), ("VI", 0.8), ("VImaj7", 0.8),
            ]),
            ("VII7", [
                ("Im", 1), ("Im7", 1), ("IIdim", 0.2), ("IIm7b5", 0.2), ("IVm", 0.8),
                ("IVm7", 0.8), ("Vm", 0.5), ("Vm7", 0.5), ("VI", 0.8), ("VImaj7", 0.8),
            ]),
        ],
    },
    {
        "name": "Dorian Scale Rules v1",
        "builder": "CreateDorianRules",
        "balanced": False,
        "start": [
            ("Im", 1), ("Im7", 1), ("III", 0.2), ("IIImaj7", 0.2), ("Vm", 0.33), ("Vm7", 0.33),
        ],
        "end": [
            ("Im", 1), ("Im7", 0.75), ("IIm", 0.5), ("IIm7", 0.5), ("IV", 0.4), ("IV7", 0.4),
            ("Vm", 0.25), ("Vm7", 0.25), ("VIImaj7", 0.15),
        ],
        "rules": [
            ("Im", [
                ("Im7", 0.5), ("IIm", 1), ("IIm7", 1), ("III", 0.5), ("IIImaj7", 0.5), ("IV", 1),
                ("IV7", 1), ("Vm", 0.8), ("Vm7", 0.8), ("VIdim", 0.33), ("VIm7b5", 0.33),
                ("VII", 0.66), ("VIImaj7", 0.8),
            ]),
            ("Im7", [
                ("Im", 0.5), ("IIm", 1), ("IIm7", 1), ("III", 0.5), ("IIImaj7", 0.5), ("IV", 1),
                ("IV7", 1), ("Vm", 0.8), ("Vm7", 0.8), ("VIdim", 0.33), ("VIm7b5", 0.33),
                ("VII", 0.66), ("VIImaj7", 0.8),
            ]),
            ("IIm", [
                ("Im", 1), ("Im7", 1), ("III", 0.2), ("IIImaj7", 0.2), ("IV", 0.8), ("IV7", 0.8),
                ("Vm", 0.5), ("Vm7", 0.5), ("VIdim", 0.33), ("VIm7b5", 0.33), ("VII", 0.8),
                ("VIImaj7", 0.8),
            ]),
            ("IIm7", [
                ("Im", 1), ("Im7", 1), ("III", 0.2), ("IIImaj7", 0.2), ("IV", 0.8), ("IV7", 0.8),
                ("Vm", 0.5), ("Vm7", 0.5), ("VIdim", 0.33), ("VIm7b5", 0.33), ("VII", 0.8),
                ("VIImaj7", 0.8),
            ]),
            ("III", [
                ("Im", 1), ("Im7", 1), ("IIm", 1), ("IIm7", 1), ("IV", 1), ("IV7", 1),
                ("Vm", 0.33), ("Vm7", 0.33), ("VII", 0.33), ("VIImaj7", 0.33),
            ]),
            ("IIImaj7", [
                ("Im", 1), ("Im7", 1), ("IIm", 1), ("IIm7", 1), ("IV", 1), ("IV7", 1),
                ("Vm", 0.33), ("Vm7", 0.33), ("VII", 0.33), ("VIImaj7", 0.33),
            ]),
            ("IV", [
                ("Im", 1), ("Im7", 1), ("IIm", 1), ("IIm7", 1), ("III", 0.33), ("IIImaj7", 0.33),
                ("Vm", 1), ("Vm7", 1), ("VIdim", 0.5), ("VIm7b5", 0.5),
            ]),
            ("IV7", [
                ("Im", 1), ("Im7", 1), ("IIm", 1), ("IIm7", 1), ("III", 0.33), ("IIImaj7", 0.33),
                ("Vm", 1), ("Vm7", 1), ("VIdim", 0.5), ("VIm7b5", 0.5),
            ]),
            ("Vm", [
                ("Im", 0.5), ("Im7", 0.5), ("IIm", 1), ("IIm7", 1), ("III", 0.5), ("IIImaj7", 0.5),
                ("IV", 1), ("IV7", 1), ("VIdim", 0.66), ("VIm7b5", 0.66), ("VII", 0.33),
                ("VIImaj7", 0.33),
            ]),
            ("Vm7", [
                ("Im", 0.5), ("Im7", 0.5), ("IIm", 1), ("IIm7", 1), ("III", 0.5), ("IIImaj7", 0.5),
                ("IV", 1), ("IV7", 1), ("VIdim", 0.66), ("VIm7b5", 0.66), ("VII", 0.33),
                ("VIImaj7", 0.33),
            ]),
            ("VIdim", [
                ("Im", 1), ("Im7", 1), ("IIm", 1), ("IIm7", 1), ("IV", 0.5), ("IV7", 0.5),
                ("Vm", 0.33), ("Vm7", 0.33),
            ]),
            ("VIm7b5", [
                ("Im", 1), ("Im7", 1), ("IIm", 1), ("IIm7", 1), ("IV", 0.5), ("IV7", 0.5),
                ("Vm", 0.33), ("Vm7", 0.33),
            ]),
            ("VII", [
                ("Im", 1), ("Im7", 1), ("IIm", 1), ("IIm7", 1), ("III", 0.33), ("IIImaj7", 0.33),
                ("IV", 1), ("IV7", 1), ("Vm", 0.5), ("Vm7", 0.5), ("VIdim", 0.66),
                ("VIm7b5", 0.66),
            ]),
            ("VIImaj7", [
                ("Im", 1), ("Im7", 1), ("IIm", 1), ("IIm7", 1), ("III", 0.33), ("IIImaj7", 0.33),
                ("IV", 1), ("IV7", 1), ("Vm", 0.5), ("Vm7", 0.5), ("VIdim", 0.66),
                ("VIm7b5", 0.66),
            ]),
        ],
    },
    {
        "name": "Lydian Scale Rules v1",
        "builder": "CreateLydianRules",
        "balanced": False,
        "start": [
            ("I", 1), ("Imaj7", 1), ("V", 0.33), ("Vmaj7", 0.33),
        ],
        "end": [
            ("I", 1), ("Imaj7", 0.75), ("II", 0.5), ("II7", 0.5), ("V", 0.5), ("Vmaj7", 0.5),
            ("VIIm", 0.25), ("VIIm7", 0.25),
        ],
        "rules": [
            ("I", [
                ("II", 1), ("II7", 1), ("IIIm", 0.33), ("IIIm7", 0.33), ("V", 0.66), ("Vmaj7", 1),
                ("VIm", 0.33), ("VIm7", 0.33), ("VIIm", 1), ("VIIm7", 1),
            ]),
            ("Imaj7", [
                ("II", 1), ("II7", 1), ("IIIm", 0.33), ("IIIm7", 0.33), ("V", 0.66), ("Vmaj7", 1),
                ("VIm", 0.33), ("VIm7", 0.33), ("VIIm", 1), ("VIIm7", 1),
            ]),
            ("II", [
                ("I", 1), ("Imaj7", 1), ("IIIm", 0.5), ("IIIm7", 0.5), ("IVdim", 0.1),
                ("IVm7b5", 0.1), ("VIm", 0.2), ("VIm7", 0.2), ("VIIm", 0.66), ("VIIm7", 0.66),
            ]),
            ("II7", [
                ("I", 1), ("Imaj7", 1), ("IIIm", 0.5), ("IIIm7", 0.5), ("IVdim", 0.1),
                ("IVm7b5", 0.1), ("VIm", 0.2), ("VIm7", 0.2), ("VIIm", 0.66), ("VIIm7", 0.66),
            ]),
            ("IIIm", [
                ("I", 0.66), ("Imaj7", 0.66), ("II", 1), ("II7", 1), ("IVdim", 0.2),
                ("IVm7b5", 0.2), ("V", 1), ("Vmaj7", 1), ("VIm", 0.33), ("VIm7", 0.33),
                ("VIIm", 1), ("VIIm7", 1),
            ]),
            ("IIIm7", [
                ("I", 0.66), ("Imaj7", 0.66), ("II", 1), ("II7", 1), ("IVdim", 0.2),
                ("IVm7b5", 0.2), ("V", 1), ("Vmaj7", 1), ("VIm", 0.33), ("VIm7", 0.33),
                ("VIIm", 1), ("VIIm7", 1),
            ]),
            ("IVdim", [("II", 1), ("II7", 1), ("IIIm", 0.5), ("IIIm7", 0.5)]),
            ("IVm7b5", [("II", 1), ("II7", 1), ("IIIm", 0.5), ("IIIm7", 0.5)]),
            ("V", [
                ("I", 1), ("Imaj7", 1), ("II", 1), ("II7", 1), ("IIIm", 0.33), ("IIIm7", 0.33),
                ("IVdim", 0.2), ("IVm7b5", 0.2), ("VIm", 0.5), ("VIm7", 0.5), ("VIIm", 1),
                ("VIIm7", 1),
            ]),
            ("Vmaj7", [
                ("I", 1), ("Imaj7", 1), ("II", 1), ("II7", 1), ("IIIm", 0.33), ("IIIm7", 0.33),
                ("IVdim", 0.2), ("IVm7b5", 0.2), ("VIm", 0.5), ("VIm7", 0.5), ("VIIm", 1),
                ("VIIm7", 1),
            ]),
            ("VIm", [
                ("I", 1), ("Imaj7", 1), ("II", 0.33), ("II7", 0.33), ("IIIm", 0.5), ("IIIm7", 0.5),
                ("IVdim", 0.2), ("IVm7b5", 0.2), ("V", 1), ("Vmaj7", 1), ("VIIm", 1), ("VIIm7", 1),
            ]),
            ("VIm7", [
                ("I", 1), ("Imaj7", 1), ("II", 0.33), ("II7", 0.33), ("IIIm", 0.5), ("IIIm7", 0.5),
                ("IVdim", 0.2), ("IVm7b5", 0.2), ("V", 1), ("Vmaj7", 1), ("VIIm", 1), ("VIIm7", 1),
            ]),
            ("VIIm", [
                ("I", 1), ("Imaj7", 1), ("II", 1), ("II7", 1), ("IIIm", 0.66), ("IIIm7", 0.66),
                ("V", 1), ("Vmaj7", 1), ("VIm", 0.33), ("VIm7", 0.33),
            ]),
            ("VIIm7", [
                ("I", 1), ("Imaj7", 1), ("II", 1), ("II7", 1), ("IIIm", 0.66), ("IIIm7", 0.66),
                ("V", 1), ("Vmaj7", 1), ("VIm", 0.33), ("VIm7", 0.33),
            ]),
        ],
    },
    {
        "name": "Mixolydian Scale Rules v1",
        "builder": "CreateMixolydianRules",
        "balanced": False,
        "start": [
            ("I", 1), ("I7", 1), ("Vm", 0.38), ("Vm7", 0.37),
        ],
        "end": [
            ("I", 1), ("I7", 1), ("IV", 0.15), ("IVmaj7", 0.15), ("Vm", 0.5), ("Vm7", 0.5),
            ("VII", 0.33), ("VIImaj7", 0.33),
        ],
        "rules": [
            ("I", [
                ("IIm", 0.66), ("IIm7", 0.66), ("Vm", 1), ("Vm7", 1), ("VIm", 0.5), ("VIm7", 0.5),
                ("VII", 1), ("VIImaj7", 1),
            ]),
            ("I7", [
                ("IIm", 0.66), ("IIm7", 0.66), ("Vm", 1), ("Vm7", 1), ("VIm", 0.5), ("VIm7", 0.5),
                ("VII", 1), ("VIImaj7", 1),
            ]),
            ("IIm", [
                ("I", 1), ("I7", 1), ("IIIdim", 0.33), ("IIIm7b5", 0.33), ("IV", 0.33),
                ("IVmaj7", 0.33), ("Vm", 1), ("Vm7", 1), ("VIm", 0.33), ("VIm7", 0.33), ("VII", 1),
                ("VIImaj7", 1),
            ]),
            ("IIm7", [
                ("I", 1), ("I7", 1), ("IIIdim", 0.33), ("IIIm7b5", 0.33), ("IV", 0.33),
                ("IVmaj7", 0.33), ("Vm", 1), ("Vm7", 1), ("VIm", 0.33), ("VIm7", 0.33), ("VII", 1),
                ("VIImaj7", 1),
            ]),
            ("IIIdim", [("Vm", 0.66), ("Vm7", 0.66)]),
            ("IIIm7b5", [("Vm", 0.66), ("Vm7", 0.66)]),
            ("IV", [
                ("I", 1), ("I7", 1), ("IIm", 0.5), ("IIm7", 0.5), ("IIIdim", 0.33),
                ("IIIm7b5", 0.33), ("Vm", 1), ("Vm7", 1), ("VIm", 0.33), ("VIm7", 0.33),
                ("VII", 1), ("VIImaj7", 1),
            ]),
            ("IVmaj7", [
                ("I", 1), ("I7", 1), ("IIm", 0.5), ("IIm7", 0.5), ("IIIdim", 0.33),
                ("IIIm7b5", 0.33), ("Vm", 1), ("Vm7", 1), ("VIm", 0.33), ("VIm7", 0.33),
                ("VII", 1), ("VIImaj7", 1),
            ]),
            ("Vm", [
                ("I", 1), ("I7", 1), ("IIm", 0.5), ("IIm7", 0.5), ("IIIdim", 0.2),
                ("IIIm7b5", 0.2), ("IV", 0.33), ("IVmaj7", 0.33), ("VIm", 0.66), ("VIm7", 0.66),
                ("VII", 1), ("VIImaj7", 1),
            ]),
            ("Vm7", [
                ("I", 1), ("I7", 1), ("IIm", 0.5), ("IIm7", 0.5), ("IIIdim", 0.2),
                ("IIIm7b5", 0.2), ("IV", 0.33), ("IVmaj7", 0.33), ("VIm", 0.66), ("VIm7", 0.66),
                ("VII", 1), ("VIImaj7", 1),
            ]),
            ("VIm", [
                ("I", 0.33), ("I7", 0.33), ("IIm", 0.33), ("IIm7", 0.33), ("IV", 0.2),
                ("IVmaj7", 0.2), ("Vm", 1), ("Vm7", 1), ("VII", 1), ("VIImaj7", 1),
            ]),
            ("VIm7", [
                ("I", 0.33), ("I7", 0.33), ("IIm", 0.33), ("IIm7", 0.33), ("IV", 0.2),
                ("IVmaj7", 0.2), ("Vm", 1), ("Vm7", 1), ("VII", 1), ("VIImaj7", 1),
            ]),
            ("VII", [
                ("I", 1), ("I7", 1), ("IIm", 0.2), ("IIm7", 0.2), ("IV", 0.5), ("IVmaj7", 0.5),
                ("Vm", 0.5), ("Vm7", 0.5), ("VIm", 0.33), ("VIm7", 0.33),
            ]),
            ("VIImaj7", [
                ("I", 1), ("I7", 1), ("IIm", 0.2), ("IIm7", 0.2), ("IV", 0.5), ("IVmaj7", 0.5),
                ("Vm", 0.5), ("Vm7", 0.5), ("VIm", 0.33), ("VIm7", 0.33),
            ]),
        ],
    },
    {
        "name": "Phrygian Scale Rules v1",
        "builder": "CreatePhrygianRules",
        "balanced": False,
        "start": [
            ("Im", 1), ("Im7", 1),
        ],
        "end": [
            ("Im", 1), ("Im7", 0.75), ("II", 0.5), ("IImaj7", 0.5), ("VIIm", 0.5), ("VIIm7", 0.5),
        ],
        "rules": [
            ("Im", [
                ("II", 1), ("IImaj7", 1), ("III", 0.5), ("III7", 0.5), ("IVm", 0.33),
                ("IVm7", 0.33), ("Vdim", 0.5), ("Vm7b5", 0.5), ("VI", 0.33), ("VImaj7", 0.33),
                ("VIIm", 1), ("VIIm7", 1),
            ]),
            ("Im7", [
                ("II", 1), ("IImaj7", 1), ("III", 0.5), ("III7", 0.5), ("IVm", 0.33),
                ("IVm7", 0.33), ("Vdim", 0.5), ("Vm7b5", 0.5), ("VI", 0.33), ("VImaj7", 0.33),
                ("VIIm", 1), ("VIIm7", 1),
            ]),
            ("II", [
                ("Im", 1), ("Im7", 1), ("III", 0.33), ("III7", 0.33), ("IVm", 0.72),
                ("IVm7", 0.77), ("Vdim", 0.5), ("Vm7b5", 0.5), ("VI", 0.33), ("VImaj7", 0.33),
                ("VIIm", 1), ("VIIm7", 1),
            ]),
            ("IImaj7", [
                ("Im", 1), ("Im7", 1), ("III", 0.33), ("III7", 0.33), ("IVm", 0.72),
                ("IVm7", 0.73), ("Vdim", 0.5), ("Vm7b5", 0.5), ("VI", 0.33), ("VImaj7", 0.33),
                ("VIIm", 1), ("VIIm7", 1),
            ]),
            ("III", [
                ("Im", 0.33), ("Im7", 0.33), ("II", 1), ("IImaj7", 1), ("IVm", 0.2), ("IVm7", 0.2),
                ("Vdim", 0.66), ("Vm7b5", 0.66), ("VIIm", 1), ("VIIm7", 1),
            ]),
            ("III7", [
                ("Im", 0.33), ("Im7", 0.33), ("II", 1), ("IImaj7", 1), ("IVm", 0.2), ("IVm7", 0.2),
                ("Vdim", 0.66), ("Vm7b5", 0.66), ("VIIm", 1), ("VIIm7", 1),
            ]),
            ("IVm", [
                ("Im", 1), ("Im7", 1), ("II", 1), ("IImaj7", 1), ("III", 0.33), ("III7", 0.33),
                ("Vdim", 0.5), ("Vm7b5", 0.5), ("VI", 0.33), ("VImaj7", 0.33), ("VIIm", 1),
                ("VIIm7", 1),
            ]),
            ("IVm7", [
                ("Im", 1), ("Im7", 1), ("II", 1), ("IImaj7", 1), ("III", 0.33), ("III7", 0.33),
                ("Vdim", 0.5), ("Vm7b5", 0.5), ("VI", 0.33), ("VImaj7", 0.33), ("VIIm", 1),
                ("VIIm7", 1),
            ]),
            ("Vdim", [
                ("Im", 1), ("Im7", 1), ("II", 1), ("IImaj7", 1), ("III", 0.33), ("III7", 0.33),
                ("IVm", 0.5), ("IVm7", 0.5), ("VIIm", 1), ("VIIm7", 1),
            ]),
            ("Vm7b5", [
                ("Im", 1), ("Im7", 1), ("II", 1), ("IImaj7", 1), ("III", 0.33), ("III7", 0.33),
                ("IVm", 0.5), ("IVm7", 0.5), ("VIIm", 1), ("VIIm7", 1),
            ]),
            ("VI", [
                ("Im", 1), ("Im7", 1), ("II", 1), ("IImaj7", 1), ("III", 0.33), ("III7", 0.33),
                ("IVm", 0.2), ("IVm7", 0.2), ("Vdim", 0.5), ("Vm7b5", 0.5), ("VIIm", 1),
                ("VIIm7", 1),
            ]),
            ("VImaj7", [
                ("Im", 1), ("Im7", 1), ("II", 1), ("IImaj7", 1), ("III", 0.33), ("III7", 0.33),
                ("IVm", 0.2), ("IVm7", 0.2), ("Vdim", 0.5), ("Vm7b5", 0.5), ("VIIm", 1),
                ("VIIm7", 1),
            ]),
            ("VIIm", [
                ("Im", 1), ("Im7", 1), ("II", 1), ("IImaj7", 1), ("III", 0.33), ("III7", 0.33),
                ("IVm", 0.5), ("IVm7", 0.5), ("Vdim", 0.2), ("Vm7b5", 0.2),
            ]),
            ("VIIm7", [
                ("Im", 1), ("Im7", 1), ("II", 1), ("IImaj7", 1), ("III", 0.33), ("III7", 0.33),
                ("IVm", 0.5), ("IVm7", 0.5), ("Vdim", 0.2), ("Vm7b5", 0.2),
            ]),
        ],
    },
]


def flat_rows(rule_set):
    """The set's rows as (this_chord, next_chord, weight) per list, append order."""
    start = [("", chord, weight) for chord, weight in rule_set["start"]]
    end = [(chord, "", weight) for chord, weight in rule_set["end"]]
    rules = [(this, nxt, weight) for this, cell in rule_set["rules"] for nxt, weight in cell]
    return {"start": start, "rules": rules, "end": end}


def by_name(name):
    for rule_set in RULE_SETS:
        if rule_set["name"] == name:
            return rule_set
    return None
