// Icon artwork, rows 0 to 166 of the icon table.
#include "BitmapsSVG.h"

// Every template opens with an svg element whose attributes take the printf values in its
// row's parameter order, so the rendered image has the requested size. The artwork lives in a
// 24 x 24 view box and paints only with the root's fill colour: line art is a mask through
// which one rectangle is filled, since orders 0 and 3 carry no stroke colour.
#define ICON_HEAD_0                                                                                \
    R"(<svg xmlns="http://www.w3.org/2000/svg" fill="#%02X%02X%02X" )"                             \
    R"(height="%d" viewBox="0 0 24 24" width="%d">)"
// Head for order 3, whose placeholders must read "ddXXX": FormatTemplate passes width, height,
// red, green, blue. Width 32, height 16 and colour 0x3366CC give width="32" height="16"
// fill="#3366CC". Width comes first here but last in the order 0 head, and SVGTemplateMatchesOrder
// cannot tell two "%d" apart, so swapping them would pass the check and render a non-square icon
// with its sides exchanged. The literal joins the body that follows it at compile time, so the
// check covers the body too: a percent sign there has to be written "%%", or the whole template is
// refused.
#define ICON_HEAD_3                                                                                \
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" )"                           \
    R"(fill="#%02X%02X%02X" viewBox="0 0 24 24">)"
// Head for order 4, "ddXXXXXX": the same colour bytes are passed twice, so 0x3366CC fills both
// fill="#3366CC" and stroke="#3366CC". As the root now carries a real stroke colour, a body can
// draw line art directly, without the mask the other heads need. Shapes inherit both paints, so
// each has to switch off the one it does not want: in 'live' the dot sets stroke="none" and the
// arcs set fill="none". Without that the dot would grow by an outline and the arcs would be filled
// in.
#define ICON_HEAD_4                                                                                \
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" )"                           \
    R"(fill="#%02X%02X%02X" stroke="#%02X%02X%02X" viewBox="0 0 24 24">)"

namespace
{
// 'clea' and 'clos' draw the same cross.
const char kCrossTemplate[] = ICON_HEAD_0
    R"svg(<defs><mask id="m"><path d="M6 6l12 12M18 6L6 18" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="2.5" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg";
} // namespace

// Position is the link to the icon table, whose rows point at these elements, so entries keep
// their place and each head must suit its row's order, or rendering yields a bitmap without
// pixels. A comma lost between entries would fuse two templates and shift all later ones; the last
// element would then be null, which SVGTemplateMatchesOrder refuses. In a mask white lets the
// rectangle's colour through and black cuts a hole, as the digits in 'fil0' to 'fil9' do. Every
// template is parsed as its own document, so all can reuse the mask id "m". The header's extern
// declaration gives this const array external linkage.
const char* const kSVGIconArtA[167] = {
    // 0 'add!' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><path d="M12 4.5v15M4.5 12h15" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="3" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 1 'clea' order 0
    kCrossTemplate,
    // 2 'penc' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><path d="M4 20l1-4.5L15.5 5a2.1 2.1 0 0 1 3 0l.5.5a2.1 2.1 0 0 1 )svg"
    R"svg(0 3L8.5 19zM13.5 7l3.5 3.5" fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 3 'arrw' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><path d="M6 3v16l4-3.6 2.8 6 2.6-1.2-2.8-5.8H19z" fill="#fff" )svg"
    R"svg(stroke="#fff" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 4 'dbas' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><path d="M5 6.5a7 2.5 0 1 0 14 0 7 2.5 0 1 0-14 0v11c0 1.4 3.1 )svg"
    R"svg(2.5 7 2.5s7-1.1 7-2.5v-11M5 12c0 1.4 3.1 2.5 7 2.5s7-1.1 7-2.5" fill="none" )svg"
    R"svg(stroke="#fff" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 5 'hear' order 0
    ICON_HEAD_0
    R"svg(<path d="M12 20.5C7 16.5 2.5 13 2.5 8.5A4.5 4.5 0 0 1 7 4c2 0 3.8 1 5 3 1.2-2 3-3 )svg"
    R"svg(5-3a4.5 4.5 0 0 1 4.5 4.5c0 4.5-4.5 8-9.5 12z"/></svg>)svg",
    // 6 'coll' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><path d="M7 3.5l5 5 5-5M7 20.5l5-5 5 5M4 12h16" fill="none" )svg"
    R"svg(stroke="#fff" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 7 'expa' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><path d="M7 8l5-5 5 5M7 16l5 5 5-5M4 12h16" fill="none" )svg"
    R"svg(stroke="#fff" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 8 'powr' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><path d="M12 3v8M7 6.3a8 8 0 1 0 10 0" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 9 'remo' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><path d="M12 3a9 9 0 1 0 0 18 9 9 0 1 0 0-18zM7.5 12h9" )svg"
    R"svg(fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" )svg"
    R"svg(stroke-linejoin="round"/></mask></defs><rect width="24" height="24" mask="url(#m)"/>)svg"
    R"svg(</svg>)svg",
    // 10 'rem!' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><path d="M4.5 12h15" fill="none" stroke="#fff" stroke-width="3" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 11 'clos' order 0
    kCrossTemplate,
    // 12 'zomo' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><path d="M10.5 4.5a6 6 0 1 0 0 12 6 6 0 1 0 0-12zM8 10.5h5" )svg"
    R"svg(fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" )svg"
    R"svg(stroke-linejoin="round"/><path d="M15.3 15.3l4.7 4.7" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="3" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 13 'zoom' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><path d="M10.5 4.5a6 6 0 1 0 0 12 6 6 0 1 0 0-12zM8 10.5h5M10.5 )svg"
    R"svg(8v5" fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" )svg"
    R"svg(stroke-linejoin="round"/><path d="M15.3 15.3l4.7 4.7" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="3" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 14 'clsC' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><circle cx="12" cy="12" r="10" fill="#fff"/>)svg"
    R"svg(<path d="M8.5 8.5l7 7M15.5 8.5l-7 7" fill="none" stroke="#000" stroke-width="2.2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 15 'clsO' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><path d="M12 3a9 9 0 1 0 0 18 9 9 0 1 0 0-18zM9 9l6 6M15 9l-6 6" )svg"
    R"svg(fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" )svg"
    R"svg(stroke-linejoin="round"/></mask></defs><rect width="24" height="24" mask="url(#m)"/>)svg"
    R"svg(</svg>)svg",
    // 16 'lokF' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><rect x="4.5" y="10" width="15" height="11" rx="2" fill="#fff"/>)svg"
    R"svg(<path d="M8 10V7.5a4 4 0 0 1 8 0V10" fill="none" stroke="#fff" stroke-width="2.2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(<circle cx="12" cy="14.6" r="1.7" fill="#000"/>)svg"
    R"svg(<path d="M12 15v2.8" fill="none" stroke="#000" stroke-width="1.6" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 17 'phi_' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M12 3v18M12 7.5c-3.6 0-6.5 2-6.5 4.5s2.9 4.5 6.5 4.5 )svg"
    R"svg(6.5-2 6.5-4.5-2.9-4.5-6.5-4.5z" fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 18 'pian' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="1.6" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
    R"svg(<rect x="3" y="5" width="18" height="14" rx="1.5"/>)svg"
    R"svg(<path d="M6.6 13.5V19M10.2 13.5V19M13.8 13.5V19M17.4 13.5V19"/></g>)svg"
    R"svg(<path d="M5.5 5h2.2v8.5h-2.2zM9.1 5h2.2v8.5h-2.2zM16.3 5h2.2v8.5h-2.2z" )svg"
    R"svg(fill="#fff"/></mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 19 'play' order 0
    ICON_HEAD_0 R"svg(<defs><mask id="m"><path d="M7.5 5v14l11-7z" fill="#fff" stroke="#fff" )svg"
                R"svg(stroke-width="2" stroke-linejoin="round"/></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 20 'plaF' order 0
    ICON_HEAD_0 R"svg(<defs><mask id="m"><circle cx="12" cy="12" r="10" fill="#fff"/>)svg"
                R"svg(<path d="M10 7.5v9l7-4.5z" fill="#000"/></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 21 'plaO' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><path d="M12 3a9 9 0 1 0 0 18 9 9 0 1 0 0-18z" fill="none" )svg"
    R"svg(stroke="#fff" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(<path d="M10 8v8l6-4z" fill="#fff"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 22 'knob' order 0
    ICON_HEAD_0 R"svg(<defs><mask id="m"><circle cx="12" cy="11.5" r="8" fill="#fff"/>)svg"
                R"svg(<path d="M12 11.5L7.2 6.7" fill="none" stroke="#000" stroke-width="2.4" )svg"
                R"svg(stroke-linecap="round" stroke-linejoin="round"/>)svg"
                R"svg(<circle cx="4.2" cy="19.3" r="1.5" fill="#fff"/>)svg"
                R"svg(<circle cx="19.8" cy="19.3" r="1.5" fill="#fff"/></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 23 'pow2' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><circle cx="12" cy="12" r="10" fill="#fff"/>)svg"
    R"svg(<path d="M12 6.5v5.5M8.7 8.3a5 5 0 1 0 6.6 0" fill="none" stroke="#000" )svg"
    R"svg(stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 24 'slid' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><path d="M3 12h6" fill="none" stroke="#fff" stroke-width="3" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(<path d="M9 12h12" fill="none" stroke="#fff" stroke-width="1.5" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(<circle cx="9" cy="12" r="3.5" fill="#fff"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 25 'sliq' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><path d="M6 3v18M12 3v18M18 3v18" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(<path d="M3.5 13h5v3.5h-5zM9.5 6h5v3.5h-5zM15.5 10h5v3.5h-5z" fill="#fff"/></mask>)svg"
    R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 26 'mini' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><path d="M5 18h14" fill="none" stroke="#fff" stroke-width="2.5" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 27 'maxi' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><path d="M5.5 4h13A1.5 1.5 0 0 1 20 5.5v13a1.5 1.5 0 0 1-1.5 )svg"
    R"svg(1.5h-13A1.5 1.5 0 0 1 4 18.5v-13A1.5 1.5 0 0 1 5.5 4z" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(<path d="M4 4h16v4H4z" fill="#fff"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 28 'gear' order 0
    ICON_HEAD_0
    R"svg(<path fill-rule="evenodd" d="M10.2 4.8L10.6 1.9L13.4 1.9L13.8 4.8L15.8 5.7L18.1 )svg"
    R"svg(3.9L20.1 5.9L18.3 8.2L19.2 10.2L22.1 10.6L22.1 13.4L19.2 13.8L18.3 15.8L20.1 )svg"
    R"svg(18.1L18.1 20.1L15.8 18.3L13.8 19.2L13.4 22.1L10.6 22.1L10.2 19.2L8.2 18.3L5.9 )svg"
    R"svg(20.1L3.9 18.1L5.7 15.8L4.8 13.8L1.9 13.4L1.9 10.6L4.8 10.2L5.7 8.2L3.9 5.9L5.9 )svg"
    R"svg(3.9L8.2 5.7zM12 8.5a3.5 3.5 0 1 0 0 7 3.5 3.5 0 1 0 0-7z"/></svg>)svg",
    // 29 'pia3' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><path d="M4 20.5V5a2 2 0 0 1 2-2h2.5c1.5 0 2.5 1 3 2.8l.8 2.8c.6 )svg"
    R"svg(2 1.8 3 3.6 3.8l1.6.7c1.5.7 2.5 2 2.5 3.7v3.7z" fill="#fff"/>)svg"
    R"svg(<path d="M4 16.5h16" fill="none" stroke="#000" stroke-width="1.2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(<path d="M7 17.5v3M10 17.5v3M13 17.5v3M16 17.5v3" fill="none" stroke="#000" )svg"
    R"svg(stroke-width="1" stroke-linecap="butt" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 30 'pibw' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="1.2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
    R"svg(<rect x="2" y="4" width="20" height="16" rx="1.5"/>)svg"
    R"svg(<path d="M4.9 13.5V20M7.7 13.5V20M10.6 13.5V20M13.4 13.5V20M16.3 13.5V20M19.1 )svg"
    R"svg(13.5V20"/></g><path d="M4 4h1.8v9.5h-1.8zM6.8 4h1.8v9.5h-1.8zM12.5 )svg"
    R"svg(4h1.8v9.5h-1.8zM15.4 4h1.8v9.5h-1.8zM18.3 4h1.8v9.5h-1.8z" fill="#fff"/></mask>)svg"
    R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 31 'piaw' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
    R"svg(<rect x="4.5" y="3.5" width="15" height="17" rx="1.5"/>)svg"
    R"svg(<path d="M9.5 13.5V20.5M14.5 13.5V20.5"/></g>)svg"
    R"svg(<path d="M8 3.5h3.1v10h-3.1zM12.9 3.5h3.1v10h-3.1z" fill="#fff"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 32 'pia2' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><rect x="2" y="4" width="20" height="7" rx="1.5" fill="#fff"/>)svg"
    R"svg(<circle cx="6" cy="7.5" r="1.4" fill="#000"/>)svg"
    R"svg(<circle cx="10" cy="7.5" r="1.4" fill="#000"/>)svg"
    R"svg(<path d="M13.5 7.5h5" fill="none" stroke="#000" stroke-width="1.4" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(<path d="M3 12.5V19a1 1 0 0 0 1 1h16a1 1 0 0 0 1-1v-6.5M7.5 12.5V20M12 12.5V20M16.5 )svg"
    R"svg(12.5V20" fill="none" stroke="#fff" stroke-width="1.6" stroke-linecap="round" )svg"
    R"svg(stroke-linejoin="round"/></mask></defs><rect width="24" height="24" mask="url(#m)"/>)svg"
    R"svg(</svg>)svg",
    // 33 'kno2' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><path d="M6 18.5a8.5 8.5 0 1 1 12 0" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(<path d="M12 12.5l4.2-4.2" fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(<circle cx="12" cy="12.5" r="2.2" fill="#fff"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 34 'equa' order 3
    ICON_HEAD_3 R"svg(<path d="M3 14h3v7H3zM8 8h3v13H8zM13 11h3v10h-3zM18 4h3v17h-3z"/></svg>)svg",
    // 35 'plus' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M12 3a9 9 0 1 0 0 18 9 9 0 1 0 0-18zM12 7.5v9M7.5 12h9" )svg"
    R"svg(fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" )svg"
    R"svg(stroke-linejoin="round"/></mask></defs><rect width="24" height="24" mask="url(#m)"/>)svg"
    R"svg(</svg>)svg",
    // 36 'lock' order 0
    ICON_HEAD_0
    R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
    R"svg(<rect x="5" y="10.5" width="14" height="10" rx="2"/>)svg"
    R"svg(<path d="M8 10.5v-3a4 4 0 0 1 8 0v3"/></g><circle cx="12" cy="15.5" r="1.5" )svg"
    R"svg(fill="#fff"/></mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 37 'unlo' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
                R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
                R"svg(<rect x="5" y="10.5" width="14" height="10" rx="2"/>)svg"
                R"svg(<path d="M8 10.5v-3a4 4 0 0 1 7.9-.9"/></g>)svg"
                R"svg(<circle cx="12" cy="15.5" r="1.5" fill="#fff"/></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 38 'flsh' order 3
    ICON_HEAD_3 R"svg(<path d="M13.5 2L4.5 13.5H11L9.5 22l10-12H13z"/></svg>)svg",
    // 39 'volu' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M3 9.5h3.5L11 5v14l-4.5-4.5H3z" fill="#fff"/>)svg"
    R"svg(<path d="M14.5 9a4.2 4.2 0 0 1 0 6M17 6.5a7.8 7.8 0 0 1 0 11" fill="none" )svg"
    R"svg(stroke="#fff" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 40 'volo' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M3 9.5h3.5L11 5v14l-4.5-4.5H3z" fill="#fff"/>)svg"
    R"svg(<path d="M15 9.5l5 5M20 9.5l-5 5" fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 41 'hist' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M4.5 12a7.5 7.5 0 1 0 2.2-5.3M6.7 2.7v4h4M12 8v4.5l3 2" )svg"
    R"svg(fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" )svg"
    R"svg(stroke-linejoin="round"/></mask></defs><rect width="24" height="24" mask="url(#m)"/>)svg"
    R"svg(</svg>)svg",
    // 42 'fold' order 3
    ICON_HEAD_3
    R"svg(<path d="M2.5 6A1.5 1.5 0 0 1 4 4.5h5l2 2.5h9A1.5 1.5 0 0 1 21.5 8.5V18a1.5 1.5 0 0 )svg"
    R"svg(1-1.5 1.5H4A1.5 1.5 0 0 1 2.5 18z"/></svg>)svg",
    // 43 'dele' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M4 6.5h16M9.5 6.5v-2h5v2M6 6.5l1 13.5h10l1-13.5M10 )svg"
    R"svg(10.5v6M14 10.5v6" fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" )svg"
    R"svg(stroke-linejoin="round"/></mask></defs><rect width="24" height="24" mask="url(#m)"/>)svg"
    R"svg(</svg>)svg",
    // 44 'del!' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M4 5.5h16M9.5 5.5v-2h5v2" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(<path d="M5.5 8h13l-1.2 13H6.7z" fill="#fff"/>)svg"
    R"svg(<path d="M10 11v7M14 11v7" fill="none" stroke="#000" stroke-width="1.8" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 45 'volm' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M3 9.5h3.5L11 5v14l-4.5-4.5H3z" fill="#fff"/>)svg"
    R"svg(<path d="M15 9a4.2 4.2 0 0 1 0 6" fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 46 'volo' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M3 9.5h3.5L11 5v14l-4.5-4.5H3z" fill="#fff"/>)svg"
    R"svg(<path d="M15 9.5l5 5M20 9.5l-5 5" fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 47 'volu' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M3 9.5h3.5L11 5v14l-4.5-4.5H3z" fill="#fff"/>)svg"
    R"svg(<path d="M14.5 9a4.2 4.2 0 0 1 0 6M17 6.5a7.8 7.8 0 0 1 0 11" fill="none" )svg"
    R"svg(stroke="#fff" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 48 'impo' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M12 3v11M7.5 9.5L12 14l4.5-4.5M4 15v4.5h16V15" )svg"
    R"svg(fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" )svg"
    R"svg(stroke-linejoin="round"/></mask></defs><rect width="24" height="24" mask="url(#m)"/>)svg"
    R"svg(</svg>)svg",
    // 49 'expo' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M12 14V3M7.5 7.5L12 3l4.5 4.5M4 15v4.5h16V15" )svg"
    R"svg(fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" )svg"
    R"svg(stroke-linejoin="round"/></mask></defs><rect width="24" height="24" mask="url(#m)"/>)svg"
    R"svg(</svg>)svg",
    // 50 'live' order 4
    ICON_HEAD_4
    R"svg(<circle cx="12" cy="12" r="2.5" stroke="none"/>)svg"
    R"svg(<path d="M8 8a5.66 5.66 0 0 0 0 8M16 8a5.66 5.66 0 0 1 0 8M5 5a9.9 9.9 0 0 0 0 )svg"
    R"svg(14M19 5a9.9 9.9 0 0 1 0 14" fill="none" stroke-width="2" stroke-linecap="round"/>)svg"
    R"svg(</svg>)svg",
    // 51 'timl' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M3 4.5h9v4H3zM8 10.5h13v4H8z" fill="#fff"/>)svg"
    R"svg(<path d="M3 19.5h18M3 17v2.5M9 17v2.5M15 17v2.5M21 17v2.5" fill="none" )svg"
    R"svg(stroke="#fff" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 52 'metr' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M9.5 3.5h5l4.5 17h-14zM6.5 15.5h11M12 15.5l5-10" )svg"
    R"svg(fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" )svg"
    R"svg(stroke-linejoin="round"/><circle cx="14.5" cy="10.5" r="1.8" fill="#fff"/></mask>)svg"
    R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 53 'save' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M5 4h11.5L20 7.5V19a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V5a1 1 )svg"
    R"svg(0 0 1 1-1zM8 4v5h7V4M7.5 20v-6h9v6" fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 54 'star' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M12 2.3L14.5 9.3L22 9.6L16.1 14.1L18.2 21.3L12 17.1L5.8 )svg"
    R"svg(21.3L7.9 14.1L2 9.6L9.5 9.3z" fill="#fff" stroke="#fff" stroke-width="1.5" )svg"
    R"svg(stroke-linejoin="round"/></mask></defs><rect width="24" height="24" mask="url(#m)"/>)svg"
    R"svg(</svg>)svg",
    // 55 'clou' order 3
    ICON_HEAD_3
    R"svg(<path d="M7 19.5a5 5 0 0 1-.6-10A6.5 6.5 0 0 1 18.5 10.7a4.5 4.5 0 0 1-.5 8.8z"/>)svg"
    R"svg(</svg>)svg",
    // 56 'clup' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M7 19.5a5 5 0 0 1-.6-10A6.5 6.5 0 0 1 18.5 10.7a4.5 4.5 )svg"
    R"svg(0 0 1-.5 8.8z" fill="#fff"/><path d="M12 17.5v-6M9.5 14L12 11.5l2.5 2.5" )svg"
    R"svg(fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" )svg"
    R"svg(stroke-linejoin="round"/></mask></defs><rect width="24" height="24" mask="url(#m)"/>)svg"
    R"svg(</svg>)svg",
    // 57 'cldn' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M7 19.5a5 5 0 0 1-.6-10A6.5 6.5 0 0 1 18.5 10.7a4.5 4.5 )svg"
    R"svg(0 0 1-.5 8.8z" fill="#fff"/><path d="M12 11v6M9.5 14.5L12 17l2.5-2.5" fill="none" )svg"
    R"svg(stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 58 'warn' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M12 3.5L21.5 20h-19z" fill="#fff" stroke="#fff" )svg"
    R"svg(stroke-width="2" stroke-linejoin="round"/><path d="M12 9.5v4.5" fill="none" )svg"
    R"svg(stroke="#000" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(<circle cx="12" cy="17" r="1.3" fill="#000"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 59 'chck' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M4.5 12.5l5 5 10-11" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="2.5" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 60 'pick' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M13.5 6.5l2.8-2.8a2.3 2.3 0 0 1 3.3 0 2.3 2.3 0 0 1 0 )svg"
    R"svg(3.3L16.8 9.8z" fill="#fff"/><path d="M12.5 6l5.5 5.5" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(<path d="M15 9L6 18l-1.5 3 3-1.5 9-9" fill="none" stroke="#fff" stroke-width="1.6" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 61 'down' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M5 8.5l7 7 7-7" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="2.5" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 62 'up!!' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M5 15.5l7-7 7 7" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="2.5" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 63 'left' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M15.5 5l-7 7 7 7" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="2.5" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 64 'righ' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M8.5 5l7 7-7 7" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="2.5" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 65 'info' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><circle cx="12" cy="12" r="10" fill="#fff"/>)svg"
                R"svg(<circle cx="12" cy="7.3" r="1.5" fill="#000"/>)svg"
                R"svg(<path d="M12 11v6.5" fill="none" stroke="#000" stroke-width="2.4" )svg"
                R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 66 'dice' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="3" y="3" width="18" height="18" rx="4" fill="#fff"/>)svg"
    R"svg(<g fill="#000"><circle cx="8" cy="8" r="1.7"/><circle cx="16" cy="8" r="1.7"/>)svg"
    R"svg(<circle cx="12" cy="12" r="1.7"/><circle cx="8" cy="16" r="1.7"/>)svg"
    R"svg(<circle cx="16" cy="16" r="1.7"/></g></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 67 'fil0' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="2" y="2" width="20" height="20" rx="4" fill="#fff"/>)svg"
    R"svg(<path d="M12 6.5a3.5 3.5 0 0 1 3.5 3.5v4a3.5 3.5 0 0 1-7 0v-4a3.5 3.5 0 0 1 )svg"
    R"svg(3.5-3.5z" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" )svg"
    R"svg(stroke-linejoin="round"/></mask></defs><rect width="24" height="24" mask="url(#m)"/>)svg"
    R"svg(</svg>)svg",
    // 68 'fil1' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="2" y="2" width="20" height="20" rx="4" fill="#fff"/>)svg"
    R"svg(<path d="M9.5 8.5l3-2v11" fill="none" stroke="#000" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 69 'fil2' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="2" y="2" width="20" height="20" rx="4" fill="#fff"/>)svg"
    R"svg(<path d="M8.5 9.5a3.5 3.5 0 0 1 7 0c0 3-7 4.5-7 8h7" fill="none" stroke="#000" )svg"
    R"svg(stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 70 'fil3' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="2" y="2" width="20" height="20" rx="4" fill="#fff"/>)svg"
    R"svg(<path d="M8.5 6.5h7l-3.5 4a3.5 3.5 0 1 1-3.5 5.5" fill="none" stroke="#000" )svg"
    R"svg(stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 71 'fil4' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="2" y="2" width="20" height="20" rx="4" fill="#fff"/>)svg"
    R"svg(<path d="M13.5 17.5v-11L8 14h7.5" fill="none" stroke="#000" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 72 'fil5' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="2" y="2" width="20" height="20" rx="4" fill="#fff"/>)svg"
    R"svg(<path d="M15 6.5H9.5L9 11.5a3.5 3.5 0 1 1-.5 4" fill="none" stroke="#000" )svg"
    R"svg(stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 73 'fil6' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="2" y="2" width="20" height="20" rx="4" fill="#fff"/>)svg"
    R"svg(<path d="M14.5 6.5C11 7.5 8.5 10.5 8.5 14a3.5 3.5 0 1 0 7 0 3.5 3.5 0 1 0-7 0" )svg"
    R"svg(fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" )svg"
    R"svg(stroke-linejoin="round"/></mask></defs><rect width="24" height="24" mask="url(#m)"/>)svg"
    R"svg(</svg>)svg",
    // 74 'fil7' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="2" y="2" width="20" height="20" rx="4" fill="#fff"/>)svg"
    R"svg(<path d="M8.5 6.5h7L11 17.5" fill="none" stroke="#000" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 75 'fil8' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="2" y="2" width="20" height="20" rx="4" fill="#fff"/>)svg"
    R"svg(<path d="M12 12a2.75 2.75 0 1 1 0-5.5 2.75 2.75 0 1 1 0 5.5zm0 0a2.75 2.75 0 1 1 0 )svg"
    R"svg(5.5 2.75 2.75 0 1 1 0-5.5z" fill="none" stroke="#000" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 76 'fil9' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="2" y="2" width="20" height="20" rx="4" fill="#fff"/>)svg"
    R"svg(<path d="M9.5 17.5c3.5-1 6-4 6-7.5a3.5 3.5 0 1 0-7 0 3.5 3.5 0 1 0 7 0" fill="none" )svg"
    R"svg(stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 77 'out0' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
    R"svg(<rect x="3" y="3" width="18" height="18" rx="3.5"/>)svg"
    R"svg(<path d="M12 6.5a3.5 3.5 0 0 1 3.5 3.5v4a3.5 3.5 0 0 1-7 0v-4a3.5 3.5 0 0 1 )svg"
    R"svg(3.5-3.5z"/></g></mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 78 'out1' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
    R"svg(<rect x="3" y="3" width="18" height="18" rx="3.5"/><path d="M9.5 8.5l3-2v11"/></g>)svg"
    R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 79 'out2' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
                R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
                R"svg(<rect x="3" y="3" width="18" height="18" rx="3.5"/>)svg"
                R"svg(<path d="M8.5 9.5a3.5 3.5 0 0 1 7 0c0 3-7 4.5-7 8h7"/></g></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 80 'out3' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
                R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
                R"svg(<rect x="3" y="3" width="18" height="18" rx="3.5"/>)svg"
                R"svg(<path d="M8.5 6.5h7l-3.5 4a3.5 3.5 0 1 1-3.5 5.5"/></g></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 81 'out4' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
                R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
                R"svg(<rect x="3" y="3" width="18" height="18" rx="3.5"/>)svg"
                R"svg(<path d="M13.5 17.5v-11L8 14h7.5"/></g></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 82 'out5' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
                R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
                R"svg(<rect x="3" y="3" width="18" height="18" rx="3.5"/>)svg"
                R"svg(<path d="M15 6.5H9.5L9 11.5a3.5 3.5 0 1 1-.5 4"/></g></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 83 'out6' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
    R"svg(<rect x="3" y="3" width="18" height="18" rx="3.5"/>)svg"
    R"svg(<path d="M14.5 6.5C11 7.5 8.5 10.5 8.5 14a3.5 3.5 0 1 0 7 0 3.5 3.5 0 1 0-7 0"/></g>)svg"
    R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 84 'out7' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
    R"svg(<rect x="3" y="3" width="18" height="18" rx="3.5"/><path d="M8.5 6.5h7L11 17.5"/>)svg"
    R"svg(</g></mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 85 'out8' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
    R"svg(<rect x="3" y="3" width="18" height="18" rx="3.5"/>)svg"
    R"svg(<path d="M12 12a2.75 2.75 0 1 1 0-5.5 2.75 2.75 0 1 1 0 5.5zm0 0a2.75 2.75 0 1 1 0 )svg"
    R"svg(5.5 2.75 2.75 0 1 1 0-5.5z"/></g></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 86 'out9' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
    R"svg(<rect x="3" y="3" width="18" height="18" rx="3.5"/>)svg"
    R"svg(<path d="M9.5 17.5c3.5-1 6-4 6-7.5a3.5 3.5 0 1 0-7 0 3.5 3.5 0 1 0 7 0"/></g></mask>)svg"
    R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 87 'menu' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M4 6h16M4 12h16M4 18h16" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 88 'circ' order 3
    ICON_HEAD_3 R"svg(<circle cx="12" cy="12" r="11"/></svg>)svg",
    // 89 'lst<' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><path d="M15 6v12l-8-6z" fill="#fff" stroke="#fff" )svg"
                R"svg(stroke-width="1.5" stroke-linejoin="round"/></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 90 'lst>' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><path d="M9 6v12l8-6z" fill="#fff" stroke="#fff" )svg"
                R"svg(stroke-width="1.5" stroke-linejoin="round"/></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 91 'ls^v' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M7 10h10l-5-6zM7 14h10l-5 6z" fill="#fff" stroke="#fff" )svg"
    R"svg(stroke-width="1.5" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 92 'lsv^' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M7 4h10l-5 6zM7 20h10l-5-6z" fill="#fff" stroke="#fff" )svg"
    R"svg(stroke-width="1.5" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 93 'subd' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M6.5 4v8a3 3 0 0 0 3 3H19M15.5 11.5L19 15l-3.5 3.5" )svg"
    R"svg(fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" )svg"
    R"svg(stroke-linejoin="round"/></mask></defs><rect width="24" height="24" mask="url(#m)"/>)svg"
    R"svg(</svg>)svg",
    // 94 'lst^' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><path d="M6 15h12l-6-8z" fill="#fff" stroke="#fff" )svg"
                R"svg(stroke-width="1.5" stroke-linejoin="round"/></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 95 'lstv' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><path d="M6 9h12l-6 8z" fill="#fff" stroke="#fff" )svg"
                R"svg(stroke-width="1.5" stroke-linejoin="round"/></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 96 'refr' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3M17.3 2.7v4h-4" )svg"
    R"svg(fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" )svg"
    R"svg(stroke-linejoin="round"/></mask></defs><rect width="24" height="24" mask="url(#m)"/>)svg"
    R"svg(</svg>)svg",
    // 97 'morv' order 3
    ICON_HEAD_3 R"svg(<circle cx="12" cy="5" r="2"/><circle cx="12" cy="12" r="2"/>)svg"
                R"svg(<circle cx="12" cy="19" r="2"/></svg>)svg",
    // 98 'morh' order 3
    ICON_HEAD_3 R"svg(<circle cx="5" cy="12" r="2"/><circle cx="12" cy="12" r="2"/>)svg"
                R"svg(<circle cx="19" cy="12" r="2"/></svg>)svg",
    // 99 'arr>' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M4 12h15M13 6l6 6-6 6" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 100 'arr<' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M20 12H5M11 6l-6 6 6 6" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 101 'arr^' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M12 20V5M6 11l6-6 6 6" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 102 'arrv' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M12 4v15M6 13l6 6 6-6" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 103 'wren' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><path d="M5 19l8.5-8.5" fill="none" stroke="#fff" )svg"
                R"svg(stroke-width="4" stroke-linecap="round" stroke-linejoin="round"/>)svg"
                R"svg(<circle cx="15.5" cy="8.5" r="5.5" fill="#fff"/>)svg"
                R"svg(<path d="M15.5 8.5L21 3" fill="none" stroke="#000" stroke-width="3.6" )svg"
                R"svg(stroke-linecap="butt" stroke-linejoin="round"/>)svg"
                R"svg(<circle cx="5.3" cy="18.7" r="1" fill="#000"/></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 104 'link' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M10 14a3.5 3.5 0 0 0 5 0l3.5-3.5a3.5 3.5 0 0 0-5-5L12 )svg"
    R"svg(7M14 10a3.5 3.5 0 0 0-5 0l-3.5 3.5a3.5 3.5 0 0 0 5 5L12 17" fill="none" )svg"
    R"svg(stroke="#fff" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 105 'ref2' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M4.5 12a7.5 7.5 0 0 1 12.8-5.3M17.3 2.7v4h-4M19.5 )svg"
    R"svg(12a7.5 7.5 0 0 1-12.8 5.3M6.7 21.3v-4h4" fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 106 'scri' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M8 7l-5 5 5 5M16 7l5 5-5 5M13.5 4.5l-3 15" fill="none" )svg"
    R"svg(stroke="#fff" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 107 'magn' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M6 3V12a6 6 0 0 0 12 0V3" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="4" stroke-linecap="butt" stroke-linejoin="round"/>)svg"
    R"svg(<path d="M3 8h6M15 8h6" fill="none" stroke="#000" stroke-width="1.5" )svg"
    R"svg(stroke-linecap="butt" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 108 'pale' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M12 3a9 9 0 0 0 0 18c1.5 0 2-1 2-2s-1-1.5-1-2.5 1-1.5 )svg"
    R"svg(2-1.5h2.5A4.5 4.5 0 0 0 21 10.5C21 6.4 17 3 12 3z" fill="#fff"/><g fill="#000">)svg"
    R"svg(<circle cx="7.5" cy="11.5" r="1.6"/><circle cx="9.5" cy="7.3" r="1.6"/>)svg"
    R"svg(<circle cx="14.5" cy="7" r="1.6"/><circle cx="17.3" cy="10.5" r="1.6"/></g></mask>)svg"
    R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 109 'keyb' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="1.8" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
    R"svg(<rect x="2.5" y="5.5" width="19" height="13" rx="2"/><path d="M8 15.5h8"/></g>)svg"
    R"svg(<path d="M5 8.5h2v2h-2zM8 8.5h2v2h-2zM11 8.5h2v2h-2zM14 8.5h2v2h-2zM17 )svg"
    R"svg(8.5h2v2h-2zM5 11.5h2v2h-2zM8 11.5h2v2h-2zM11 11.5h2v2h-2zM14 11.5h2v2h-2zM17 )svg"
    R"svg(11.5h2v2h-2z" fill="#fff"/></mask></defs><rect width="24" height="24" )svg"
    R"svg(mask="url(#m)"/></svg>)svg",
    // 110 'mous' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
    R"svg(<rect x="6" y="3" width="12" height="18" rx="6"/><path d="M12 6.5v3"/></g></mask>)svg"
    R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 111 'eye_' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 )svg"
    R"svg(2.5 12 2.5 12z" fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" )svg"
    R"svg(stroke-linejoin="round"/><circle cx="12" cy="12" r="3.2" fill="#fff"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 112 'grid' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M4 4h16v16H4zM4 9.3h16M4 14.7h16M9.3 4v16M14.7 4v16" )svg"
    R"svg(fill="none" stroke="#fff" stroke-width="1.6" stroke-linecap="round" )svg"
    R"svg(stroke-linejoin="round"/></mask></defs><rect width="24" height="24" mask="url(#m)"/>)svg"
    R"svg(</svg>)svg",
    // 113 'artb' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M12 3.5v17M8 7.5l4-4 4 4M8 16.5l4 4 4-4" fill="none" )svg"
    R"svg(stroke="#fff" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 114 'arlr' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M3.5 12h17M7.5 8l-4 4 4 4M16.5 8l4 4-4 4" fill="none" )svg"
    R"svg(stroke="#fff" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 115 'redo' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M19 8H9.5a5.5 5.5 0 0 0 0 11H13M15 4l4 4-4 4" )svg"
    R"svg(fill="none" stroke="#fff" stroke-width="2.2" stroke-linecap="round" )svg"
    R"svg(stroke-linejoin="round"/></mask></defs><rect width="24" height="24" mask="url(#m)"/>)svg"
    R"svg(</svg>)svg",
    // 116 'undo' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M5 8h9.5a5.5 5.5 0 0 1 0 11H11M9 4L5 8l4 4" fill="none" )svg"
    R"svg(stroke="#fff" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 117 'lnk2' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M9.5 7.5H7a4.5 4.5 0 0 0 0 9h2.5M14.5 7.5H17a4.5 4.5 0 )svg"
    R"svg(0 1 0 9h-2.5M8 12h8" fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 118 'clon' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
    R"svg(<path d="M8.5 8.5v-3A1.5 1.5 0 0 1 10 4h8.5A1.5 1.5 0 0 1 20 5.5V14a1.5 1.5 0 0 )svg"
    R"svg(1-1.5 1.5h-3"/><rect x="4" y="8.5" width="11.5" height="11.5" rx="1.5"/></g></mask>)svg"
    R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 119 'cln2' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M8.5 8.5v-3A1.5 1.5 0 0 1 10 4h8.5A1.5 1.5 0 0 1 20 )svg"
    R"svg(5.5V14a1.5 1.5 0 0 1-1.5 1.5h-3" fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(<rect x="3" y="7.5" width="13.5" height="13.5" rx="2" fill="#fff"/>)svg"
    R"svg(<path d="M6.5 12h6.5M6.5 16h6.5" fill="none" stroke="#000" stroke-width="1.8" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 120 'add+' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
    R"svg(<rect x="3.5" y="3.5" width="17" height="17" rx="3"/><path d="M12 8v8M8 12h8"/></g>)svg"
    R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 121 'caes' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M5.5 19.5l5-15M12 19.5l5-15" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 122 'QNre' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M10 3l4.5 5" fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(<path d="M14.5 8l-4.2 4.8" fill="none" stroke="#fff" stroke-width="3.6" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(<path d="M10.5 12.5l4.5 4.8" fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(<path d="M15 17.3c-3-1.4-6 .5-2.8 4.7" fill="none" stroke="#fff" stroke-width="2.2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 123 'mirH' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><path d="M12 1.5v21" stroke="#fff" stroke-width="1.5" )svg"
                R"svg(stroke-dasharray="2 2"/><path d="M9.5 5v14H3z" fill="#fff" stroke="#fff" )svg"
                R"svg(stroke-width="1.5" stroke-linejoin="round"/>)svg"
                R"svg(<path d="M14.5 5v14H21z" fill="none" stroke="#fff" stroke-width="1.6" )svg"
                R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 124 'mirV' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><path d="M1.5 12h21" stroke="#fff" stroke-width="1.5" )svg"
                R"svg(stroke-dasharray="2 2"/><path d="M5 9.5h14V3z" fill="#fff" stroke="#fff" )svg"
                R"svg(stroke-width="1.5" stroke-linejoin="round"/>)svg"
                R"svg(<path d="M5 14.5h14V21z" fill="none" stroke="#fff" stroke-width="1.6" )svg"
                R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 125 'mrHB' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><path d="M12 1.5v21" stroke="#fff" stroke-width="1.5" )svg"
                R"svg(stroke-dasharray="2 2"/><path d="M9.5 5v14H3zM14.5 5v14H21z" fill="#fff" )svg"
                R"svg(stroke="#fff" stroke-width="1.5" stroke-linejoin="round"/></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 126 'mrVB' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><path d="M1.5 12h21" stroke="#fff" stroke-width="1.5" )svg"
                R"svg(stroke-dasharray="2 2"/><path d="M5 9.5h14V3zM5 14.5h14V21z" fill="#fff" )svg"
                R"svg(stroke="#fff" stroke-width="1.5" stroke-linejoin="round"/></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 127 'PLAY' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><path d="M7.5 5v14l11-7z" fill="#fff" stroke="#fff" )svg"
                R"svg(stroke-width="2" stroke-linejoin="round"/></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 128 'STOP' order 3
    ICON_HEAD_3 R"svg(<rect x="5.5" y="5.5" width="13" height="13" rx="2"/></svg>)svg",
    // 129 'RECO' order 3
    ICON_HEAD_3 R"svg(<circle cx="12" cy="12" r="7.5"/></svg>)svg",
    // 130 'REPE' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M4 12.5V11a4 4 0 0 1 4-4h11M16 4l3 3-3 3M20 11.5V13a4 4 )svg"
    R"svg(0 0 1-4 4H5M8 14l-3 3 3 3" fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 131 'REP1' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M4 12.5V11a4 4 0 0 1 4-4h11M16 4l3 3-3 3M20 11.5V13a4 4 )svg"
    R"svg(0 0 1-4 4H5M8 14l-3 3 3 3" fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(<path d="M10.8 10.6l1.6-1.1v5" fill="none" stroke="#fff" stroke-width="1.6" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 132 'SECT' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M7 5H4.5v14H7M17 5h2.5v14H17" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(<path d="M10 8.5v7l5.5-3.5z" fill="#fff" stroke="#fff" stroke-width="1.5" )svg"
    R"svg(stroke-linejoin="round"/></mask></defs><rect width="24" height="24" mask="url(#m)"/>)svg"
    R"svg(</svg>)svg",
    // 133 'FORW' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M6 5.5v13l9.5-6.5zM16.5 5.5H19v13h-2.5z" fill="#fff" )svg"
    R"svg(stroke="#fff" stroke-width="1.5" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 134 'BACK' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M18 5.5v13L8.5 12zM5 5.5h2.5v13H5z" fill="#fff" )svg"
    R"svg(stroke="#fff" stroke-width="1.5" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 135 'FFRW' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><path d="M3 6v12l8.5-6zM12.5 6v12l8.5-6z" fill="#fff" )svg"
                R"svg(stroke="#fff" stroke-width="1.5" stroke-linejoin="round"/></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 136 'FBCK' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M21 6v12l-8.5-6zM11.5 6v12L3 12z" fill="#fff" )svg"
    R"svg(stroke="#fff" stroke-width="1.5" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 137 'SFRW' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M2.5 6.5v11l7-5.5zM10 6.5v11l7-5.5zM18.5 )svg"
    R"svg(6.5H21v11h-2.5z" fill="#fff" stroke="#fff" stroke-width="1.5" )svg"
    R"svg(stroke-linejoin="round"/></mask></defs><rect width="24" height="24" mask="url(#m)"/>)svg"
    R"svg(</svg>)svg",
    // 138 'SBCK' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M21.5 6.5v11l-7-5.5zM14 6.5v11L7 12zM3 6.5h2.5v11H3z" )svg"
    R"svg(fill="#fff" stroke="#fff" stroke-width="1.5" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 139 '  +1' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M3 12h7.5M6.75 8.25v7.5M14 8.5l3.5-3v13" fill="none" )svg"
    R"svg(stroke="#fff" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 140 'mend' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><g transform="rotate(-45 12 12)">)svg"
    R"svg(<rect x="1.5" y="8" width="21" height="8" rx="4" fill="#fff"/>)svg"
    R"svg(<rect x="8.5" y="9.5" width="7" height="5" rx="1" fill="#000"/></g></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 141 'musi' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><ellipse cx="7" cy="17.5" rx="3" ry="2.3" transform="rotate(-20 )svg"
    R"svg(7 17.5)" fill="#fff"/><ellipse cx="17" cy="15.5" rx="3" ry="2.3" )svg"
    R"svg(transform="rotate(-20 17 15.5)" fill="#fff"/>)svg"
    R"svg(<path d="M9.6 16.8V6.5M19.6 14.8V4.5" fill="none" stroke="#fff" stroke-width="1.8" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(<path d="M9.6 5.6l10-2v3l-10 2z" fill="#fff"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 142 'filA' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="2" y="2" width="20" height="20" rx="4" fill="#fff"/>)svg"
    R"svg(<path d="M8 17.5l4-11 4 11M9.5 13.5h5" fill="none" stroke="#000" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 143 'filB' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="2" y="2" width="20" height="20" rx="4" fill="#fff"/>)svg"
    R"svg(<path d="M9 12h3.5a2.75 2.75 0 0 1 0 5.5H9v-11h3a2.75 2.75 0 0 1 0 5.5" fill="none" )svg"
    R"svg(stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 144 'filC' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="2" y="2" width="20" height="20" rx="4" fill="#fff"/>)svg"
    R"svg(<path d="M15.5 8.5a4.5 5.5 0 1 0 0 7" fill="none" stroke="#000" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 145 'filD' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="2" y="2" width="20" height="20" rx="4" fill="#fff"/>)svg"
    R"svg(<path d="M9 6.5v11h2a5 5.5 0 0 0 0-11z" fill="none" stroke="#000" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 146 'filE' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="2" y="2" width="20" height="20" rx="4" fill="#fff"/>)svg"
    R"svg(<path d="M15 6.5H9v11h6M9 12h5" fill="none" stroke="#000" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 147 'filF' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="2" y="2" width="20" height="20" rx="4" fill="#fff"/>)svg"
    R"svg(<path d="M15 6.5H9v11M9 12h5" fill="none" stroke="#000" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 148 'filG' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="2" y="2" width="20" height="20" rx="4" fill="#fff"/>)svg"
    R"svg(<path d="M15.5 8.5a4.5 5.5 0 1 0 1 3.5h-3.5" fill="none" stroke="#000" )svg"
    R"svg(stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 149 'filH' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="2" y="2" width="20" height="20" rx="4" fill="#fff"/>)svg"
    R"svg(<path d="M9 6.5v11M15 6.5v11M9 12h6" fill="none" stroke="#000" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 150 'outA' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
                R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
                R"svg(<rect x="3" y="3" width="18" height="18" rx="3.5"/>)svg"
                R"svg(<path d="M8 17.5l4-11 4 11M9.5 13.5h5"/></g></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 151 'outB' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
    R"svg(<rect x="3" y="3" width="18" height="18" rx="3.5"/>)svg"
    R"svg(<path d="M9 12h3.5a2.75 2.75 0 0 1 0 5.5H9v-11h3a2.75 2.75 0 0 1 0 5.5"/></g></mask>)svg"
    R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 152 'outC' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
                R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
                R"svg(<rect x="3" y="3" width="18" height="18" rx="3.5"/>)svg"
                R"svg(<path d="M15.5 8.5a4.5 5.5 0 1 0 0 7"/></g></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 153 'outD' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
                R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
                R"svg(<rect x="3" y="3" width="18" height="18" rx="3.5"/>)svg"
                R"svg(<path d="M9 6.5v11h2a5 5.5 0 0 0 0-11z"/></g></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 154 'outE' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
    R"svg(<rect x="3" y="3" width="18" height="18" rx="3.5"/><path d="M15 6.5H9v11h6M9 12h5"/>)svg"
    R"svg(</g></mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 155 'outF' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
    R"svg(<rect x="3" y="3" width="18" height="18" rx="3.5"/><path d="M15 6.5H9v11M9 12h5"/>)svg"
    R"svg(</g></mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 156 'outG' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
                R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
                R"svg(<rect x="3" y="3" width="18" height="18" rx="3.5"/>)svg"
                R"svg(<path d="M15.5 8.5a4.5 5.5 0 1 0 1 3.5h-3.5"/></g></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 157 'outH' order 3
    ICON_HEAD_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
                R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
                R"svg(<rect x="3" y="3" width="18" height="18" rx="3.5"/>)svg"
                R"svg(<path d="M9 6.5v11M15 6.5v11M9 12h6"/></g></mask></defs>)svg"
                R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 158 'ch?F' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="3" y="3" width="18" height="18" rx="3.5" fill="#fff"/>)svg"
    R"svg(<path d="M8 12h8" fill="none" stroke="#000" stroke-width="2.5" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 159 'ch1F' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="3" y="3" width="18" height="18" rx="3.5" fill="#fff"/>)svg"
    R"svg(<path d="M7.5 12.5l3 3 6-6.5" fill="none" stroke="#000" stroke-width="2.5" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 160 'ch1O' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="4" y="4" width="16" height="16" rx="3" fill="none" )svg"
    R"svg(stroke="#fff" stroke-width="2"/><path d="M8 12.3l2.8 2.8 5.2-5.8" fill="none" )svg"
    R"svg(stroke="#fff" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 161 'ch0F' order 3
    ICON_HEAD_3 R"svg(<rect x="3" y="3" width="18" height="18" rx="3.5"/></svg>)svg",
    // 162 'ch0O' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><rect x="4" y="4" width="16" height="16" rx="3" fill="none" )svg"
    R"svg(stroke="#fff" stroke-width="2"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 163 'radO' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M12 3.5a8.5 8.5 0 1 0 0 17 8.5 8.5 0 1 0 0-17z" )svg"
    R"svg(fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" )svg"
    R"svg(stroke-linejoin="round"/></mask></defs><rect width="24" height="24" mask="url(#m)"/>)svg"
    R"svg(</svg>)svg",
    // 164 'radi' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M12 3.5a8.5 8.5 0 1 0 0 17 8.5 8.5 0 1 0 0-17z" )svg"
    R"svg(fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" )svg"
    R"svg(stroke-linejoin="round"/><circle cx="12" cy="12" r="4.5" fill="#fff"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 165 'lst1' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><g fill="#fff"><circle cx="5" cy="6" r="1.7"/>)svg"
    R"svg(<circle cx="5" cy="12" r="1.7"/><circle cx="5" cy="18" r="1.7"/></g>)svg"
    R"svg(<path d="M9.5 6H20M9.5 12H20M9.5 18H20" fill="none" stroke="#fff" stroke-width="2" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 166 'lst2' order 3
    ICON_HEAD_3
    R"svg(<defs><mask id="m"><path d="M3.5 6.5l1.5 1.5 3-3.5M3.5 12.5l1.5 1.5 3-3.5M3.5 )svg"
    R"svg(18.5l1.5 1.5 3-3.5M11 6.5h9M11 12.5h9M11 18.5h9" fill="none" stroke="#fff" )svg"
    R"svg(stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/></mask></defs>)svg"
    R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
};

#undef ICON_HEAD_0
#undef ICON_HEAD_3
#undef ICON_HEAD_4
