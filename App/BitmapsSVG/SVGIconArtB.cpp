// Icon artwork, rows 167 to 332 of the icon table: one drawing per code in a 24 x 24
// view box, in the single colour the caller asks for. Line art is drawn in white into a
// mask and the colour is filled through it, because these templates carry no stroke
// colour of their own.
#include "BitmapsSVG.h"

// Opening tags: the placeholders follow the row's parameter order.
#define ICON_OPEN_3                                                                         \
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" )svg"             \
    R"svg(fill="#%02X%02X%02X" viewBox="0 0 24 24">)svg"
// Expects eight integers in this order: width, height, the red, green and blue of the fill, then
// the red, green and blue of the stroke. The three-part form above takes only five, so a row's
// order number must match its macro, or the formatter reads arguments that were not passed. %02X
// pads small values, so 10 gives 0A, but it does not clip: 256 gives 100 and spoils the six-digit
// colour, so components must stay within 0 to 255. The root stroke is inherited by every shape,
// which is why the dots of 'tonn' set stroke="none".
#define ICON_OPEN_4                                                                         \
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" )svg"             \
    R"svg(fill="#%02X%02X%02X" stroke="#%02X%02X%02X" viewBox="0 0 24 24">)svg"

// Entries are positional: row 167 is index 0, row 227 index 60, row 332 index 165. A dropped comma
// joins two neighbouring literals, shifts later rows and leaves the last pointer null, without a
// compile error. Each entry is a printf-style format, so a literal percent sign in artwork must be
// doubled. Within a mask white shows, black hides, and later shapes paint over earlier ones: in
// 'fexp' a black 5.5 stroke under a white 2 stroke leaves a gap of (5.5 - 2) / 2 = 1.75 each side.
// Masks share the id "m", so each drawing needs its own document.
const char* const kSVGIconArtB[166] = {
    // 167 'lst3' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M3 6h12M3 12h12M3 18h12"/>)svg"
        R"svg(<path d="M17 10h5l-2.5 3.5z" fill="#fff" stroke="#fff" stroke-width="1"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 168 'bulb' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M9 16.5v-1.2C7.1 14 5.7 11.9 5.7 9.3a6.3 6.3 0 0 1 12.6 0c0 2.6-1.4 )svg"
        R"svg(4.7-3.3 6v1.2z"/><path d="M9.5 19.5h5M10.5 22h3"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 169 'blb2' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M9.3 17v-1.2C7.9 14.8 7 13.3 7 11.5a5 5 0 0 1 10 0c0 1.8-.9 3.3-2.3 )svg"
        R"svg(4.3V17z" fill="#fff" stroke="none"/><path d="M10 19.5h4M11 22h2"/>)svg"
        R"svg(<path d="M12 2.5V4M4.6 5.1l1.1 1.1M19.4 5.1l-1.1 1.1M2.5 11.5H4M20 11.5h1.5" )svg"
        R"svg(stroke-width="1.6"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 170 'copy' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="8.5" y="8.5" width="12" height="12" rx="2"/>)svg"
        R"svg(<path d="M15.5 8.5V5.5a2 2 0 0 0-2-2h-8a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h3"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 171 'PLUS' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="4" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round"><path d="M12 4v16M4 12h16"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 172 'CLOS' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="4" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round"><path d="M6 6l12 12M18 6L6 18"/>)svg"
        R"svg(</g></mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 173 'rest' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M9.5 2.5l4.8 5.3" stroke-width="2"/>)svg"
        R"svg(<path d="M14.3 7.8L10 12.8" stroke-width="4.2"/>)svg"
        R"svg(<path d="M10 12.8l4.6 5c-3.2-1.4-6.2-.2-2.4 4" stroke-width="2.2"/></g></mask>)svg"
        R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 174 '(+)o' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round"><circle cx="12" cy="12" r="9"/>)svg"
        R"svg(<path d="M12 7.5v9M7.5 12h9"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 175 '(+)f' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<circle cx="12" cy="12" r="10" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M12 7v10M7 12h10" stroke="#000" stroke-width="2.4"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 176 '[+]o' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="3" y="3" width="18" height="18" rx="3"/><path d="M12 7.5v9M7.5 12h9"/>)svg"
        R"svg(</g></mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 177 '[+]f' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="2" y="2" width="20" height="20" rx="3.5" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M12 7v10M7 12h10" stroke="#000" stroke-width="2.4"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 178 '|||m' order 3
    ICON_OPEN_3 R"svg(<rect x="2.5" y="4" width="2.4" height="16.5" rx=".6"/>)svg"
        R"svg(<rect x="5.82" y="4" width="2.4" height="16.5" rx=".6"/>)svg"
        R"svg(<rect x="9.14" y="4" width="2.4" height="16.5" rx=".6"/>)svg"
        R"svg(<rect x="12.46" y="4" width="2.4" height="16.5" rx=".6"/>)svg"
        R"svg(<rect x="15.78" y="4" width="2.4" height="16.5" rx=".6"/>)svg"
        R"svg(<rect x="19.1" y="4" width="2.4" height="16.5" rx=".6"/></svg>)svg",
    // 179 '|||s' order 3
    ICON_OPEN_3 R"svg(<rect x="2.5" y="4" width="2.4" height="16.5" rx=".6"/>)svg"
        R"svg(<rect x="5.27" y="12.25" width="2.4" height="8.25" rx=".6"/>)svg"
        R"svg(<rect x="8.03" y="5.65" width="2.4" height="14.85" rx=".6"/>)svg"
        R"svg(<rect x="10.8" y="12.25" width="2.4" height="8.25" rx=".6"/>)svg"
        R"svg(<rect x="13.57" y="4" width="2.4" height="16.5" rx=".6"/>)svg"
        R"svg(<rect x="16.33" y="10.6" width="2.4" height="9.9" rx=".6"/>)svg"
        R"svg(<rect x="19.1" y="15.55" width="2.4" height="4.95" rx=".6"/></svg>)svg",
    // 180 '|||p' order 3
    ICON_OPEN_3 R"svg(<rect x="2.5" y="4" width="2.4" height="16.5" rx=".6"/>)svg"
        R"svg(<rect x="6.65" y="7.3" width="2.4" height="13.2" rx=".6"/>)svg"
        R"svg(<rect x="10.8" y="10.6" width="2.4" height="9.9" rx=".6"/>)svg"
        R"svg(<rect x="14.95" y="13.9" width="2.4" height="6.6" rx=".6"/>)svg"
        R"svg(<rect x="19.1" y="17.2" width="2.4" height="3.3" rx=".6"/></svg>)svg",
    // 181 '|||n' order 3
    ICON_OPEN_3 R"svg(<rect x="2.5" y="4" width="2.4" height="16.5" rx=".6"/>)svg"
        R"svg(<rect x="6.65" y="13.07" width="2.4" height="7.42" rx=".6"/>)svg"
        R"svg(<rect x="10.8" y="17.2" width="2.4" height="3.3" rx=".6"/>)svg"
        R"svg(<rect x="14.95" y="18.85" width="2.4" height="1.65" rx=".6"/>)svg"
        R"svg(<rect x="19.1" y="19.68" width="2.4" height=".83" rx=".6"/></svg>)svg",
    // 182 'file' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M14 2H6.5A2.5 2.5 0 0 0 4 4.5v15A2.5 2.5 0 0 0 6.5 22h11a2.5 2.5 0 0 0 )svg"
        R"svg(2.5-2.5V8z" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M14 1v7h7" stroke="#000" stroke-width="1.6"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 183 'filO' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M14 2.5H6.5a2 2 0 0 0-2 2v15a2 2 0 0 0 2 2h11a2 2 0 0 0 2-2V8z"/>)svg"
        R"svg(<path d="M14 2.5V8h5.5"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 184 'flmu' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M14 2H6.5A2.5 2.5 0 0 0 4 4.5v15A2.5 2.5 0 0 0 6.5 22h11a2.5 2.5 0 0 0 )svg"
        R"svg(2.5-2.5V8z" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M14 1v7h7" stroke="#000" stroke-width="1.6"/>)svg"
        R"svg(<ellipse cx="10.3" cy="17.3" rx="2.4" ry="1.8" transform="rotate(-25 10.3 )svg"
        R"svg(17.3)" fill="#000" stroke="none"/>)svg"
        R"svg(<path d="M12.5 16.8V10c.3 1.9 3.5 2.4 2.5 5.3" stroke="#000" )svg"
        R"svg(stroke-width="1.5"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 185 'flmO' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M14 2.5H6.5a2 2 0 0 0-2 2v15a2 2 0 0 0 2 2h11a2 2 0 0 0 2-2V8z"/>)svg"
        R"svg(<path d="M14 2.5V8h5.5"/><ellipse cx="10.3" cy="17.3" rx="2.4" ry="1.8" )svg"
        R"svg(transform="rotate(-25 10.3 17.3)" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M12.5 16.8V10c.3 1.9 3.5 2.4 2.5 5.3" stroke-width="1.5"/></g></mask>)svg"
        R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 186 'fexp' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M13 2H5.5A2.5 2.5 0 0 0 3 4.5v15A2.5 2.5 0 0 0 5.5 22h9a2.5 2.5 0 0 0 )svg"
        R"svg(2.5-2.5V7z" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M13 1v6h5" stroke="#000" stroke-width="1.6"/>)svg"
        R"svg(<path d="M10 15h11M18 12l3 3-3 3" stroke="#000" stroke-width="5.5"/>)svg"
        R"svg(<path d="M10 15h11M18 12l3 3-3 3"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 187 'fexO' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M13 2.5H5.5a2 2 0 0 0-2 2v15a2 2 0 0 0 2 2h9a2 2 0 0 0 2-2V7z"/>)svg"
        R"svg(<path d="M13 2.5V7h3.5"/><path d="M10 15h11M18 12l3 3-3 3" stroke="#000" )svg"
        R"svg(stroke-width="5.5"/><path d="M10 15h11M18 12l3 3-3 3"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 188 'ecan' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="3.5" y="3.5" width="17" height="13" rx="1.5"/>)svg"
        R"svg(<path d="M8 17l-3 5.5M16 17l3 5.5M12 17v5M12 1.5V3"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 189 'canv' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="2.5" y="2.5" width="19" height="15" rx="1.5" fill="#fff" )svg"
        R"svg(stroke="none"/><path d="M5 15l4.5-6 3 4 2-2.5L19 15z" fill="#000" )svg"
        R"svg(stroke="none"/><circle cx="16" cy="6.8" r="1.6" fill="#000" stroke="none"/>)svg"
        R"svg(<path d="M8 17l-3 5.5M16 17l3 5.5M12 17v5M12 1.5V3"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 190 'curv' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M2.5 18c4 0 4.5-12 9.5-12s5.5 12 9.5 12"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 191 'chrt' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round"><path d="M3 3v18h18"/>)svg"
        R"svg(<path d="M8 17v-5M13 17V7M18 17v-8" stroke-width="3" stroke-linecap="butt"/>)svg"
        R"svg(</g></mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 192 'rise' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round"><path d="M3 18l6-6 4 4 8-8"/>)svg"
        R"svg(<path d="M15 8h6v6"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 193 'decl' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round"><path d="M3 6l6 6 4-4 8 8"/>)svg"
        R"svg(<path d="M15 16h6v-6"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 194 'micr' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="8.5" y="2" width="7" height="12.5" rx="3.5" fill="#fff" )svg"
        R"svg(stroke="none"/><path d="M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V22M8.5 22h7"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 195 'insp' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M12 20.5H6.5a2 2 0 0 1-2-2v-13a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2V9"/>)svg"
        R"svg(<path d="M8 7.5h6M8 11h4"/><circle cx="15.5" cy="15.5" r="3.5"/>)svg"
        R"svg(<path d="M18 18l3.5 3.5" stroke-width="2.4"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 196 'mech' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2.2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round"><circle cx="9" cy="9" r="4"/>)svg"
        R"svg(<circle cx="9" cy="9" r="5.2" stroke-width="2.6" stroke-dasharray="2.04 2.04" )svg"
        R"svg(stroke-linecap="butt"/><circle cx="17.3" cy="17.3" r="2.4"/>)svg"
        R"svg(<circle cx="17.3" cy="17.3" r="3.6" stroke-width="2.6" stroke-dasharray="1.88 )svg"
        R"svg(1.88" stroke-linecap="butt"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 197 'filt' order 3
    ICON_OPEN_3 R"svg(<path d="M2.5 3.5h19l-7.5 8.8V19l-4 2.5v-9.2z"/></svg>)svg",
    // 198 'sear' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<circle cx="10" cy="10" r="6.5"/><path d="M15 15l6 6" stroke-width="2.8"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 199 'stru' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="8.5" y="2.5" width="7" height="5" rx="1" fill="#fff" stroke="none"/>)svg"
        R"svg(<rect x="2.5" y="16.5" width="7" height="5" rx="1" fill="#fff" stroke="none"/>)svg"
        R"svg(<rect x="14.5" y="16.5" width="7" height="5" rx="1" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M12 7.5v4.5M6 16.5V12h12v4.5" stroke-width="1.8"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 200 'mute' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M2.5 9h4l5.5-4.5v15L6.5 15h-4z" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M15.5 9l6 6M21.5 9l-6 6"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 201 'note' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<ellipse cx="8.5" cy="17.5" rx="3.1" ry="2.3" transform="rotate(-25 8.5 17.5)" )svg"
        R"svg(fill="#fff" stroke="none"/><path d="M11.25 16.7V3.5" stroke-width="1.6"/>)svg"
        R"svg(<path d="M11.25 3.5c.3 2.5 4.5 3.4 3.2 7.6" stroke-width="1.6"/></g></mask>)svg"
        R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 202 'noto' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<ellipse cx="8.5" cy="17.5" rx="2.6" ry="1.75" transform="rotate(-25 8.5 17.5)" )svg"
        R"svg(stroke-width="1.6"/><path d="M11.25 16.7V3.5" stroke-width="1.6"/>)svg"
        R"svg(<path d="M11.25 3.5c.3 2.5 4.5 3.4 3.2 7.6" stroke-width="1.6"/></g></mask>)svg"
        R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 203 'folO' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M2.5 6.5a2 2 0 0 1 2-2h4.5l2.2 2.5h8.3a2 2 0 0 1 2 2v9.5a2 2 0 0 1-2 )svg"
        R"svg(2h-15a2 2 0 0 1-2-2z"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 204 'trac' order 3
    ICON_OPEN_3 R"svg(<rect x="2" y="3" width="4" height="4.5" rx="1"/>)svg"
        R"svg(<rect x="7.5" y="3" width="8" height="4.5" rx="1"/>)svg"
        R"svg(<rect x="2" y="9.8" width="4" height="4.5" rx="1"/>)svg"
        R"svg(<rect x="11" y="9.8" width="11" height="4.5" rx="1"/>)svg"
        R"svg(<rect x="2" y="16.5" width="4" height="4.5" rx="1"/>)svg"
        R"svg(<rect x="7.5" y="16.5" width="5" height="4.5" rx="1"/>)svg"
        R"svg(<rect x="14" y="16.5" width="6" height="4.5" rx="1"/></svg>)svg",
    // 205 'phra' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="2.5" y="3.5" width="19" height="17" rx="2"/>)svg"
        R"svg(<path d="M6 15h3M9.5 11.5h3.5M13.5 8h2.5M16 13h2.5" stroke-width="2.4"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 206 'lght' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<circle cx="12" cy="12" r="4" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M12 2v2.5M12 19.5V22M2 12h2.5M19.5 12H22M4.9 4.9l1.8 1.8M17.3 17.3l1.8 )svg"
        R"svg(1.8M4.9 19.1l1.8-1.8M17.3 6.7l1.8-1.8"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 207 'PLYT' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M3 6h11M3 11h11M3 16h6"/>)svg"
        R"svg(<path d="M13 14v8l7-4z" fill="#fff" stroke="none" stroke-linejoin="round"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 208 'LAYO' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="2.5" y="3.5" width="19" height="17" rx="2"/>)svg"
        R"svg(<path d="M2.5 8.5h19M9 8.5v12"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 209 'IIII' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M5 4.5v15M9.7 4.5v15M14.3 4.5v15M19 4.5v15" stroke-width="2.6"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 210 'CDEF' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="1.7" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M10.3 3.8a3.5 3.5 0 1 0 0 5.4"/>)svg"
        R"svg(<path d="M13.5 3v7.5h1.5a3.75 3.75 0 0 0 0-7.5z"/>)svg"
        R"svg(<path d="M9.5 13.5h-4.5v7.5h4.5M5 17.2h3.5"/>)svg"
        R"svg(<path d="M14 21v-7.5h4.5M14 17.2h3.5"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 211 'flat' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M8 2.5v19c3-1.5 8.5-4 8.5-7.5 0-2.5-3.5-3.2-8.5.2" )svg"
        R"svg(stroke-width="2.2"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 212 'shar' order 3
    ICON_OPEN_3 R"svg(<path d="M8.3 2.5h1.6v19H8.3zM14.1 2.5h1.6v19h-1.6z"/>)svg"
        R"svg(<path d="M5 8.8l14-3.3v3.2L5 12zM5 16.3l14-3.3v3.2L5 19.5z"/></svg>)svg",
    // 213 'dba+' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M3 4.4a7.5 2.4 0 0 1 15 0v15a7.5 2.4 0 0 1-15 0z" fill="#fff" )svg"
        R"svg(stroke="none"/><path d="M3 4.4a7.5 2.4 0 0 0 15 0M3 11.9a7.5 2.4 0 0 0 15 0" )svg"
        R"svg(stroke="#000" stroke-width="1.3"/>)svg"
        R"svg(<circle cx="17.5" cy="17.5" r="5.7" fill="#000" stroke="none"/>)svg"
        R"svg(<path d="M17.5 14.2v6.6M14.2 17.5h6.6" stroke-width="2.2"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 214 'Appl' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="2.5" y="3.5" width="19" height="17" rx="2.5"/>)svg"
        R"svg(<path d="M2.5 6a2.5 2.5 0 0 1 2.5-2.5h14A2.5 2.5 0 0 1 21.5 6v2.5h-19z" )svg"
        R"svg(fill="#fff" stroke="none"/><path d="M5.5 6h.01M8.5 6h.01" stroke="#000"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 215 'stro' order 3
    ICON_OPEN_3 R"svg(<rect x="3.5" y="14.5" width="4.5" height="6" rx="1"/>)svg"
        R"svg(<rect x="10" y="9.5" width="4.5" height="11" rx="1"/>)svg"
        R"svg(<rect x="16.5" y="4.5" width="4.5" height="16" rx="1"/></svg>)svg",
    // 216 'medi' order 3
    ICON_OPEN_3 R"svg(<rect x="3.5" y="14.5" width="4.5" height="6" rx="1"/>)svg"
        R"svg(<rect x="10" y="9.5" width="4.5" height="11" rx="1"/>)svg"
        R"svg(<rect x="16.5" y="4.5" width="4.5" height="16" rx="1" fill-opacity=".3"/></svg>)svg",
    // 217 'weak' order 3
    ICON_OPEN_3 R"svg(<rect x="3.5" y="14.5" width="4.5" height="6" rx="1"/>)svg"
        R"svg(<rect x="10" y="9.5" width="4.5" height="11" rx="1" fill-opacity=".3"/>)svg"
        R"svg(<rect x="16.5" y="4.5" width="4.5" height="16" rx="1" fill-opacity=".3"/></svg>)svg",
    // 218 'XHis' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M11 20.5a8.5 8.5 0 1 1 8.4-9.8"/><path d="M11 7v5l3 2"/>)svg"
        R"svg(<path d="M15.5 15.5l6 6M21.5 15.5l-6 6"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 219 'chrd' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<ellipse cx="9.5" cy="19.3" rx="3" ry="2.1" transform="rotate(-25 9.5 19.3)" )svg"
        R"svg(fill="#fff" stroke="none"/><ellipse cx="9.5" cy="14.6" rx="3" ry="2.1" )svg"
        R"svg(transform="rotate(-25 9.5 14.6)" fill="#fff" stroke="none"/>)svg"
        R"svg(<ellipse cx="9.5" cy="9.9" rx="3" ry="2.1" transform="rotate(-25 9.5 9.9)" )svg"
        R"svg(fill="#fff" stroke="none"/><path d="M12.2 18.8V2.5" stroke-width="1.7"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 220 'plug' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round"><path d="M9 2.5V7M15 2.5V7"/>)svg"
        R"svg(<path d="M5.5 7h13v3.5a6.5 6.5 0 0 1-13 0z" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M12 17v5" stroke-width="2.6"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 221 'plu2' order 3
    ICON_OPEN_3 R"svg(<path d="M3 6.5h5.3a2.7 2.7 0 1 1 5.4 0H19v5.3a2.7 2.7 0 1 1 0 )svg"
        R"svg(5.4V22H3v-5.2a2.7 2.7 0 1 0 0-5.4z"/></svg>)svg",
    // 222 'mut2' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="2" y="2" width="20" height="20" rx="4" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M7 17V7.2l5 7 5-7V17" stroke="#000"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 223 'solo' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="2" y="2" width="20" height="20" rx="4" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M15.6 8.3c-.6-1.4-1.9-2.3-3.6-2.3-2 0-3.6 1.1-3.6 2.8 0 3.9 7.4 2.4 )svg"
        R"svg(7.4 6.4 0 1.7-1.6 2.8-3.8 2.8-1.8 0-3.3-.9-3.9-2.4" stroke="#000"/></g></mask>)svg"
        R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 224 'voic' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<circle cx="8.5" cy="7.5" r="4" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M1.5 21.5c0-4.4 3.1-7.5 7-7.5s7 3.1 7 7.5z" fill="#fff" )svg"
        R"svg(stroke="none"/><path d="M16.5 5a5 5 0 0 1 0 6M19.5 2.5a9 9 0 0 1 0 11" )svg"
        R"svg(stroke-width="1.8"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 225 'piaN' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="1.5" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="2.5" y="11.5" width="19" height="10" rx="1"/>)svg"
        R"svg(<path d="M6.3 11.5v10M10.1 11.5v10M13.9 11.5v10M17.7 11.5v10" )svg"
        R"svg(stroke-width="1.2"/><rect x="5.08" y="11.5" width="2.43" height="5.8" )svg"
        R"svg(fill="#fff" stroke="none"/><rect x="8.88" y="11.5" width="2.43" height="5.8" )svg"
        R"svg(fill="#fff" stroke="none"/><rect x="16.48" y="11.5" width="2.43" height="5.8" )svg"
        R"svg(fill="#fff" stroke="none"/><ellipse cx="7.5" cy="7.5" rx="2.2" ry="1.6" )svg"
        R"svg(transform="rotate(-25 7.5 7.5)" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M9.4 7.3V1.8c.2 1.6 3 2 2.2 4.5" stroke-width="1.4"/></g></mask>)svg"
        R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 226 'syna' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="1.6" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="2" y="4.5" width="20" height="15" rx="2"/>)svg"
        R"svg(<circle cx="6.5" cy="8.8" r="1.6" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="12" cy="8.8" r="1.6" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M16 8.8h3.5" stroke-width="1.6"/>)svg"
        R"svg(<path d="M2 12.5h20M7 12.5v7M12 12.5v7M17 12.5v7" stroke-width="1.4"/>)svg"
        R"svg(<rect x="6" y="12.5" width="2" height="4" fill="#fff" stroke="none"/>)svg"
        R"svg(<rect x="11" y="12.5" width="2" height="4" fill="#fff" stroke="none"/>)svg"
        R"svg(<rect x="16" y="12.5" width="2" height="4" fill="#fff" stroke="none"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 227 'tonn' order 4
    ICON_OPEN_4 R"svg(<path d="M2 5.07H22M2 12H22M2 18.93H22M4 5.07L8 12M8 12L4 18.93M8 12L12 )svg"
        R"svg(18.93M12 5.07L8 12M12 5.07L16 12M16 12L12 18.93M16 12L20 18.93M20 5.07L16 12" )svg"
        R"svg(fill="none" stroke-width="1.3"/>)svg"
        R"svg(<circle cx="4" cy="5.07" r="1.9" stroke="none"/>)svg"
        R"svg(<circle cx="12" cy="5.07" r="1.9" stroke="none"/>)svg"
        R"svg(<circle cx="20" cy="5.07" r="1.9" stroke="none"/>)svg"
        R"svg(<circle cx="8" cy="12" r="1.9" stroke="none"/>)svg"
        R"svg(<circle cx="16" cy="12" r="1.9" stroke="none"/>)svg"
        R"svg(<circle cx="4" cy="18.93" r="1.9" stroke="none"/>)svg"
        R"svg(<circle cx="12" cy="18.93" r="1.9" stroke="none"/>)svg"
        R"svg(<circle cx="20" cy="18.93" r="1.9" stroke="none"/></svg>)svg",
    // 228 'cof5' order 3
    ICON_OPEN_3 R"svg(<circle cx="12" cy="3" r="1.8"/><circle cx="16.5" cy="4.21" r="1.3"/>)svg"
        R"svg(<circle cx="19.79" cy="7.5" r="1.3"/><circle cx="21" cy="12" r="1.3"/>)svg"
        R"svg(<circle cx="19.79" cy="16.5" r="1.3"/><circle cx="16.5" cy="19.79" r="1.3"/>)svg"
        R"svg(<circle cx="12" cy="21" r="1.3"/><circle cx="7.5" cy="19.79" r="1.3"/>)svg"
        R"svg(<circle cx="4.21" cy="16.5" r="1.3"/><circle cx="3" cy="12" r="1.3"/>)svg"
        R"svg(<circle cx="4.21" cy="7.5" r="1.3"/><circle cx="7.5" cy="4.21" r="1.3"/><defs>)svg"
        R"svg(<mask id="m"><g fill="none" stroke="#fff" stroke-width="1.6" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<circle cx="12" cy="12" r="5.5"/><path d="M12 12l-2.4-2.4" stroke-width="1.6"/>)svg"
        R"svg(</g></mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 229 'foru' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M3.5 2h10a2 2 0 0 1 2 2v6a2 2 0 0 1-2 2H7.5L4 15v-3h-.5a2 2 0 0 )svg"
        R"svg(1-2-2V4a2 2 0 0 1 2-2z" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M10.5 8.5h10a2 2 0 0 1 2 2v6a2 2 0 0 1-2 2H20v3l-3.5-3h-6a2 2 0 0 )svg"
        R"svg(1-2-2v-6a2 2 0 0 1 2-2z" stroke="#000" stroke-width="4.5" fill="#000"/>)svg"
        R"svg(<path d="M10.5 8.5h10a2 2 0 0 1 2 2v6a2 2 0 0 1-2 2H20v3l-3.5-3h-6a2 2 0 0 )svg"
        R"svg(1-2-2v-6a2 2 0 0 1 2-2z" stroke-width="1.8"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 230 'mail' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="2.5" y="5" width="19" height="14" rx="2"/><path d="M3 6l9 7 9-7"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 231 'book' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M12 6.5C10 5 7 4.3 2.5 4.3v14.5c4.5 0 7.5.7 9.5 2.2 2-1.5 5-2.2 )svg"
        R"svg(9.5-2.2V4.3C17 4.3 14 5 12 6.5zM12 6.5V21"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 232 'upda' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M20 11a8 8 0 0 0-14.6-3.9M4 13a8 8 0 0 0 14.6 3.9"/>)svg"
        R"svg(<path d="M5 2.8v4.5h4.5M19 21.2v-4.5h-4.5"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 233 'peop' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<circle cx="15.5" cy="7" r="3.3" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M10 20c0-4 2.5-7 5.5-7s5.5 3 5.5 7z" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="8.5" cy="8.5" r="4.5" fill="#fff" stroke="#000" )svg"
        R"svg(stroke-width="1.6"/><path d="M1.5 22c0-5 3-8.2 7-8.2s7 3.2 7 8.2z" fill="#fff" )svg"
        R"svg(stroke="#000" stroke-width="1.6"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 234 'shop' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M1.5 3h3l2.7 12.5h11.3l2.3-9H6"/>)svg"
        R"svg(<circle cx="9" cy="20" r="1.6" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="17" cy="20" r="1.6" fill="#fff" stroke="none"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 235 'DL!!' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M12 2.5v12M7 10l5 5 5-5M3.5 16v4.5h17V16"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 236 'ligR' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<circle cx="12" cy="13.5" r="7" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M12 1.5v2M3.5 5l1.5 1.5M20.5 5L19 6.5M1.5 13.5h2M20.5 13.5h2" )svg"
        R"svg(stroke-width="1.6"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 237 'ligS' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<circle cx="12" cy="13.5" r="6.5"/>)svg"
        R"svg(<circle cx="12" cy="13.5" r="2" fill="#fff" stroke="none"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 238 'ligP' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<circle cx="12" cy="13.5" r="6.5"/>)svg"
        R"svg(<path d="M12 7v13a6.5 6.5 0 0 1 0-13z" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M12 1.5v2M3.5 5l1.5 1.5M20.5 5L19 6.5M1.5 13.5h2M20.5 13.5h2" )svg"
        R"svg(stroke-width="1.6"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 239 'li!!' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<circle cx="12" cy="13.5" r="7.5" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M12 9.5v4.5" stroke="#000" stroke-width="2.4"/>)svg"
        R"svg(<path d="M10.6 17.2a1.4 1.4 0 1 0 2.8 0a1.4 1.4 0 1 0-2.8 0" fill="#000" )svg"
        R"svg(stroke="none"/><path d="M12 1.5v2M3.5 5l1.5 1.5M20.5 5L19 6.5M1.5 13.5h2M20.5 )svg"
        R"svg(13.5h2" stroke-width="1.6"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 240 'lig!' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<circle cx="12" cy="13.5" r="6.8"/><path d="M12 10v4" stroke-width="2.2"/>)svg"
        R"svg(<path d="M12 17.2h.01" stroke-width="2.6"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 241 'AliH' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M2 12h20" stroke-width="1.5"/>)svg"
        R"svg(<rect x="4" y="6" width="4" height="12" rx="1" fill="#fff" stroke="none"/>)svg"
        R"svg(<rect x="10" y="3" width="4" height="18" rx="1" fill="#fff" stroke="none"/>)svg"
        R"svg(<rect x="16" y="8" width="4" height="8" rx="1" fill="#fff" stroke="none"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 242 'AlVR' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M21 2v20" stroke-width="1.5"/>)svg"
        R"svg(<rect x="9" y="4" width="10" height="4" rx="1" fill="#fff" stroke="none"/>)svg"
        R"svg(<rect x="3" y="10" width="16" height="4" rx="1" fill="#fff" stroke="none"/>)svg"
        R"svg(<rect x="12" y="16" width="7" height="4" rx="1" fill="#fff" stroke="none"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 243 'AliV' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M12 2v20" stroke-width="1.5"/>)svg"
        R"svg(<rect x="6" y="4" width="12" height="4" rx="1" fill="#fff" stroke="none"/>)svg"
        R"svg(<rect x="3" y="10" width="18" height="4" rx="1" fill="#fff" stroke="none"/>)svg"
        R"svg(<rect x="8" y="16" width="8" height="4" rx="1" fill="#fff" stroke="none"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 244 'grd2' order 3
    ICON_OPEN_3 R"svg(<rect x="3" y="3" width="8" height="8" rx="1.5"/>)svg"
        R"svg(<rect x="13" y="3" width="8" height="8" rx="1.5"/>)svg"
        R"svg(<rect x="3" y="13" width="8" height="8" rx="1.5"/>)svg"
        R"svg(<rect x="13" y="13" width="8" height="8" rx="1.5"/></svg>)svg",
    // 245 'snap' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M6 3v9a6 6 0 0 0 12 0V3" stroke-width="4.5" stroke-linecap="butt"/>)svg"
        R"svg(<path d="M3 7.5h6M15 7.5h6" stroke="#000" stroke-width="1.4" )svg"
        R"svg(stroke-linecap="butt"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 246 'widt' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M3 5v14M21 5v14" stroke-width="2.2"/>)svg"
        R"svg(<path d="M6.5 12h11M9.5 9l-3 3 3 3M14.5 9l3 3-3 3"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 247 'wid2' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="8.5" y="6.5" width="7" height="11" rx="1.5" fill="#fff" )svg"
        R"svg(stroke="none"/><path d="M2 12h4M4 10l-2 2 2 2M22 12h-4M20 10l2 2-2 2" )svg"
        R"svg(stroke-width="1.8"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 248 'size' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M3 8.5V3h5.5M21 15.5V21h-5.5M3 3l7 7M21 21l-7-7"/>)svg"
        R"svg(<path d="M8 3H3v5M16 21h5v-5"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 249 'rang' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M2.5 12h19" stroke-width="1.5"/>)svg"
        R"svg(<rect x="7" y="8" width="10" height="8" rx="1" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M7 5v14M17 5v14" stroke-width="2.4"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 250 'velo' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M4 21V12M9.3 21V6M14.6 21V10M20 21V4" stroke-width="1.6"/>)svg"
        R"svg(<circle cx="4" cy="12" r="2.1" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="9.3" cy="6" r="2.1" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="14.6" cy="10" r="2.1" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="20" cy="4" r="2.1" fill="#fff" stroke="none"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 251 'quan' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M3 2.5v19M12 2.5v19M21 2.5v19" stroke-width="1" stroke-dasharray="2 )svg"
        R"svg(1.5" stroke-linecap="butt"/>)svg"
        R"svg(<rect x="3" y="4.5" width="6.5" height="3.5" rx="1" fill="#fff" stroke="none"/>)svg"
        R"svg(<rect x="12" y="10.2" width="7.5" height="3.5" rx="1" fill="#fff" )svg"
        R"svg(stroke="none"/><rect x="3" y="16" width="5" height="3.5" rx="1" fill="#fff" )svg"
        R"svg(stroke="none"/></g></mask></defs><rect width="24" height="24" mask="url(#m)"/>)svg"
        R"svg(</svg>)svg",
    // 252 'dba<' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M7.5 4.9a6.5 2.4 0 0 1 13 0v14a6.5 2.4 0 0 1-13 0z" fill="#fff" )svg"
        R"svg(stroke="none"/><path d="M7.5 4.9a6.5 2.4 0 0 0 13 0M7.5 11.9a6.5 2.4 0 0 0 13 )svg"
        R"svg(0" stroke="#000" stroke-width="1.3"/>)svg"
        R"svg(<circle cx="7" cy="17" r="6" fill="#000" stroke="none"/>)svg"
        R"svg(<path d="M11 17H3M6.5 13.5 3 17l3.5 3.5" stroke-width="2.2"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 253 'dbav' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M3 3.9a7 2.4 0 0 1 14 0v13a7 2.4 0 0 1-14 0z" fill="#fff" )svg"
        R"svg(stroke="none"/><path d="M3 3.9a7 2.4 0 0 0 14 0M3 10.4a7 2.4 0 0 0 14 0" )svg"
        R"svg(stroke="#000" stroke-width="1.3"/>)svg"
        R"svg(<circle cx="17.5" cy="17" r="6" fill="#000" stroke="none"/>)svg"
        R"svg(<path d="M17.5 12.5v9M14 18l3.5 3.5 3.5-3.5" stroke-width="2.2"/></g></mask>)svg"
        R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 254 'eras' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M13.4 3.4a2 2 0 0 1 2.8 0l4.4 4.4a2 2 0 0 1 0 2.8L11 20.2H7.4l-4-4a2 2 )svg"
        R"svg(0 0 1 0-2.8z" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M7.5 9.3l7.2 7.2" stroke="#000" stroke-width="1.6"/>)svg"
        R"svg(<path d="M12 20.5h9" stroke-width="1.8"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 255 'past' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M8.5 4.5H6a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-13a2 2 0 0 )svg"
        R"svg(0-2-2h-2.5"/><rect x="8.5" y="2.5" width="7" height="4" rx="1" fill="#fff" )svg"
        R"svg(stroke="none"/><path d="M8 11h8M8 15h5" stroke-width="1.8"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 256 'selA' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="3" y="3" width="18" height="18" rx="1.5" stroke-dasharray="3 2.5" )svg"
        R"svg(stroke-linecap="butt"/><rect x="7.5" y="7.5" width="9" height="9" rx="1" )svg"
        R"svg(fill="#fff" stroke="none"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 257 'ghst' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M5 21.5V10a7 7 0 0 1 14 0v11.5l-2.3-2-2.4 2-2.3-2-2.3 2-2.4-2z" )svg"
        R"svg(fill="#fff" stroke="none"/><circle cx="9.5" cy="10" r="1.5" fill="#000" )svg"
        R"svg(stroke="none"/><circle cx="14.5" cy="10" r="1.5" fill="#000" stroke="none"/>)svg"
        R"svg(</g></mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 258 'ghso' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M5.5 20.5V10a6.5 6.5 0 0 1 13 0v10.5l-2.2-1.8-2.1 1.8-2.2-1.8-2.2 )svg"
        R"svg(1.8-2.1-1.8z" stroke-width="1.8"/>)svg"
        R"svg(<circle cx="9.5" cy="10" r="1.4" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="14.5" cy="10" r="1.4" fill="#fff" stroke="none"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 259 'ear!' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M6.5 9a6 6 0 0 1 12 0c0 3.5-3 4.5-3.5 7.5-.4 2.8-2.4 4.5-4.5 4.5-1.6 )svg"
        R"svg(0-2.8-.8-3.3-2"/><path d="M10 9.2a2.6 2.6 0 0 1 5.2 0c0 1.4-1.3 2-2 3" )svg"
        R"svg(stroke-width="1.8"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 260 'notM' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M2 4h20M2 8h20M2 12h20M2 16h20M2 20h20" stroke-width="1"/>)svg"
        R"svg(<ellipse cx="10.5" cy="16" rx="3.2" ry="2.3" transform="rotate(-25 10.5 16)" )svg"
        R"svg(fill="#fff" stroke="none"/><path d="M13.4 15.4V3" stroke-width="1.8"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 261 'DAWM' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="2.5" y="2.5" width="19" height="19" rx="2"/>)svg"
        R"svg(<path d="M7 2.5v19" stroke-width="1.6"/>)svg"
        R"svg(<path d="M9.5 7h5M12 12h7M9.5 17h4" stroke-width="2.4" stroke-linecap="butt"/>)svg"
        R"svg(</g></mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 262 'stmp' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<circle cx="12" cy="5.5" r="3" fill="#fff" stroke="none"/>)svg"
        R"svg(<rect x="10.5" y="7" width="3" height="6" fill="#fff" stroke="none"/>)svg"
        R"svg(<rect x="4" y="12.5" width="16" height="5" rx="1.5" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M4.5 21h15" stroke-width="2"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 263 'xfrr' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M3 8h16M16 4.5 19.5 8 16 11.5M21 16H5M8 12.5 4.5 16 8 19.5"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 264 'op_*' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2.3" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M12 5v14M5.9 8.5l12.2 7M18.1 8.5l-12.2 7"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 265 'op_+' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2.3" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round"><path d="M12 5v14M5 12h14"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 266 'op_-' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2.3" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round"><path d="M5 12h14"/></g></mask>)svg"
        R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 267 'op_x' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2.3" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round"><path d="M7 7l10 10M17 7L7 17"/>)svg"
        R"svg(</g></mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 268 'op_0' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2.3" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<ellipse cx="12" cy="12" rx="5" ry="7.5"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 269 'AI!!' order 3
    ICON_OPEN_3 R"svg(<path d="M10 2.5Q11.36 9.64 18.5 11Q11.36 12.36 10 19.5Q8.64 12.36 1.5 )svg"
        R"svg(11Q8.64 9.64 10 2.5zM18.5 1.5Q19.03 4.27 21.8 4.8Q19.03 5.33 18.5 8.1Q17.97 )svg"
        R"svg(5.33 15.2 4.8Q17.97 4.27 18.5 1.5zM18.5 14.7Q19.11 17.89 22.3 18.5Q19.11 19.11 )svg"
        R"svg(18.5 22.3Q17.89 19.11 14.7 18.5Q17.89 17.89 18.5 14.7z"/></svg>)svg",
    // 270 'send' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M2 10.5L22 2l-7.5 20-3.3-8.2z" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M11.2 13.8L21 3" stroke="#000" stroke-width="1.4"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 271 'chat' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M4.5 3h15a2.5 2.5 0 0 1 2.5 2.5v9a2.5 2.5 0 0 1-2.5 2.5H10l-5 )svg"
        R"svg(4.5V17h-.5A2.5 2.5 0 0 1 2 14.5v-9A2.5 2.5 0 0 1 4.5 3z" stroke-width="1.8"/>)svg"
        R"svg(<path d="M7 8.5h10M7 12h6" stroke-width="1.8"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 272 'heaL' order 3
    ICON_OPEN_3 R"svg(<path d="M16.5 21.5v-4.2c2-1.6 3.3-4 3.3-6.8A7.8 7.8 0 0 0 12 2.7c-4 )svg"
        R"svg(0-7 2.8-7.6 6.4L2.6 13.5c-.3.6.1 1.2.8 1.2h1.8v2.8c0 1.2 1 2 2.1 2h2.3v2z"/>)svg"
        R"svg(</svg>)svg",
    // 273 'head' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M4 16v-3.5a8 8 0 0 1 16 0V16" stroke-width="2"/>)svg"
        R"svg(<rect x="2.5" y="13.5" width="5" height="8" rx="2" fill="#fff" stroke="none"/>)svg"
        R"svg(<rect x="16.5" y="13.5" width="5" height="8" rx="2" fill="#fff" stroke="none"/>)svg"
        R"svg(</g></mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 274 'wait' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M6 2.5h12M6 21.5h12M7.5 2.5v3c0 3 4.5 4.5 4.5 6.5s-4.5 3.5-4.5 )svg"
        R"svg(6.5v3M16.5 2.5v3c0 3-4.5 4.5-4.5 6.5s4.5 3.5 4.5 6.5v3" stroke-width="1.8"/>)svg"
        R"svg(<path d="M9 19.5c.3-1.8 2-2.6 3-3.5 1 .9 2.7 1.7 3 3.5z" fill="#fff" )svg"
        R"svg(stroke="none"/><path d="M9.6 6.5h4.8c-.8 1-1.6 1.5-2.4 2-.8-.5-1.6-1-2.4-2z" )svg"
        R"svg(fill="#fff" stroke="none"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 275 'drag' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M12 2.5v19M2.5 12h19M9 5.5l3-3 3 3M9 18.5l3 3 3-3M5.5 9l-3 3 3 3M18.5 )svg"
        R"svg(9l3 3-3 3"/></g></mask></defs><rect width="24" height="24" mask="url(#m)"/>)svg"
        R"svg(</svg>)svg",
    // 276 'cht?' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M4.5 3h15a2.5 2.5 0 0 1 2.5 2.5v9a2.5 2.5 0 0 1-2.5 2.5H10l-5 )svg"
        R"svg(4.5V17h-.5A2.5 2.5 0 0 1 2 14.5v-9A2.5 2.5 0 0 1 4.5 3z" fill="#fff" )svg"
        R"svg(stroke="none"/><path d="M9.6 7.8a2.4 2.4 0 1 1 3.4 2.2c-.7.4-1 .8-1 1.6v.4" )svg"
        R"svg(stroke="#000" stroke-width="1.8"/>)svg"
        R"svg(<path d="M12 14.3h.01" stroke="#000" stroke-width="2.2"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 277 'cht.' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M4.5 3h15a2.5 2.5 0 0 1 2.5 2.5v9a2.5 2.5 0 0 1-2.5 2.5H10l-5 )svg"
        R"svg(4.5V17h-.5A2.5 2.5 0 0 1 2 14.5v-9A2.5 2.5 0 0 1 4.5 3z" fill="#fff" )svg"
        R"svg(stroke="none"/><path d="M7.5 10h.01M12 10h.01M16.5 10h.01" stroke="#000" )svg"
        R"svg(stroke-width="2.6"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 278 'AI!2' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="4" y="7" width="16" height="13" rx="3" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M12 7V3.5" stroke-width="1.8"/>)svg"
        R"svg(<circle cx="12" cy="3" r="1.6" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="9" cy="12.5" r="1.7" fill="#000" stroke="none"/>)svg"
        R"svg(<circle cx="15" cy="12.5" r="1.7" fill="#000" stroke="none"/>)svg"
        R"svg(<path d="M9.5 16.3h5" stroke="#000" stroke-width="1.6"/>)svg"
        R"svg(<path d="M2 11.5v5M22 11.5v5" stroke-width="2"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 279 'set!' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M3 6h18M3 12h18M3 18h18" stroke-width="1.8"/>)svg"
        R"svg(<circle cx="8" cy="6" r="2.4" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="16" cy="12" r="2.4" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="10" cy="18" r="2.4" fill="#fff" stroke="none"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 280 'grap' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M3 3v18h18" stroke-width="1.8"/>)svg"
        R"svg(<path d="M6 16c3 0 3.5-9 7-9s3 6 7 5.5" stroke-width="2"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 281 'rule' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="2" y="7.5" width="20" height="9" rx="1.5"/>)svg"
        R"svg(<path d="M6 7.5v3.5M10 7.5v5M14 7.5v3.5M18 7.5v5" stroke-width="1.6"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 282 'rul+' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="2" y="12.5" width="20" height="8.5" rx="1.5"/>)svg"
        R"svg(<path d="M6 12.5v3M10 12.5v4.5M14 12.5v3M18 12.5v4.5" stroke-width="1.6"/>)svg"
        R"svg(<path d="M12 2v7.5M8.2 5.8h7.6" stroke-width="2.2"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 283 'font' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M2.5 20.5L8 4h1.5l5.5 16.5M4.8 14h7.9" stroke-width="2.1"/>)svg"
        R"svg(<circle cx="18.5" cy="17.5" r="2.7" stroke-width="1.8"/>)svg"
        R"svg(<path d="M21.2 13.5v7" stroke-width="1.8"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 284 '2dot' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<ellipse cx="6.5" cy="17.5" rx="3.1" ry="2.3" transform="rotate(-25 6.5 17.5)" )svg"
        R"svg(fill="#fff" stroke="none"/><path d="M9.25 16.7V4" stroke-width="1.6"/>)svg"
        R"svg(<path d="M9.25 4c.3 2.5 4.5 3.4 3.2 7.6" stroke-width="1.6"/>)svg"
        R"svg(<circle cx="16.8" cy="17.5" r="1.6" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="21" cy="17.5" r="1.6" fill="#fff" stroke="none"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 285 '1dot' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<ellipse cx="6.5" cy="17.5" rx="3.1" ry="2.3" transform="rotate(-25 6.5 17.5)" )svg"
        R"svg(fill="#fff" stroke="none"/><path d="M9.25 16.7V4" stroke-width="1.6"/>)svg"
        R"svg(<path d="M9.25 4c.3 2.5 4.5 3.4 3.2 7.6" stroke-width="1.6"/>)svg"
        R"svg(<circle cx="17" cy="17.5" r="1.6" fill="#fff" stroke="none"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 286 '2DOT' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<ellipse cx="6.5" cy="17.5" rx="3.1" ry="2.3" transform="rotate(-25 6.5 17.5)" )svg"
        R"svg(fill="#fff" stroke="none"/><path d="M9.25 16.7V4" stroke-width="1.6"/>)svg"
        R"svg(<circle cx="16.8" cy="17.5" r="1.6" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="21" cy="17.5" r="1.6" fill="#fff" stroke="none"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 287 '1DOT' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<ellipse cx="6.5" cy="17.5" rx="3.1" ry="2.3" transform="rotate(-25 6.5 17.5)" )svg"
        R"svg(fill="#fff" stroke="none"/><path d="M9.25 16.7V4" stroke-width="1.6"/>)svg"
        R"svg(<circle cx="17" cy="17.5" r="1.6" fill="#fff" stroke="none"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 288 'GRID' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2.2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="3" y="3" width="18" height="18" rx="1.5"/>)svg"
        R"svg(<path d="M9 3v18M15 3v18M3 9h18M3 15h18"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 289 'rsta' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M4.5 13a7.5 7.5 0 1 0 2.3-7.3"/><path d="M4 2.5v5h5"/>)svg"
        R"svg(<path d="M10 9.5v7l6-3.5z" fill="#fff" stroke="#fff" stroke-width="1"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 290 'song' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<ellipse cx="6.5" cy="18.2" rx="3.1" ry="2.3" transform="rotate(-25 6.5 18.2)" )svg"
        R"svg(fill="#fff" stroke="none"/><ellipse cx="17" cy="16.2" rx="3.1" ry="2.3" )svg"
        R"svg(transform="rotate(-25 17 16.2)" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M9.3 17.6V5l10.5-2.5V15.6" stroke-width="1.8"/>)svg"
        R"svg(<path d="M9.3 5.8l10.5-2.5" stroke-width="3.2"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 291 'chdB' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="1.8" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M5 20.5V4.5a2 2 0 0 1 2-2h12v16H7a2 2 0 0 0-2 2 2 2 0 0 0 2 2h12"/>)svg"
        R"svg(<circle cx="12" cy="6.5" r="1.6" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="12" cy="10.5" r="1.6" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="12" cy="14.5" r="1.6" fill="#fff" stroke="none"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 292 'Gchd' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M4.5 5v16M7.5 5v16M10.5 5v16M13.5 5v16M16.5 5v16M19.5 5v16M4.5 )svg"
        R"svg(5h15M4.5 9h15M4.5 13h15M4.5 17h15M4.5 21h15" stroke-width="1" )svg"
        R"svg(stroke-linecap="square"/><path d="M4 4.2h16" stroke-width="2.2" )svg"
        R"svg(stroke-linecap="butt"/><circle cx="7.5" cy="15" r="1.7" fill="#fff" )svg"
        R"svg(stroke="none"/><circle cx="10.5" cy="11" r="1.7" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="16.5" cy="7" r="1.7" fill="#fff" stroke="none"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 293 'Gele' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M4.5 13.5c1.5-1.3 3-1 4-2 1.2-1.2 1.5-4 3-3.5 1.3.5-.3 2.5.5 3.5 1 1 )svg"
        R"svg(3-.7 3.5.5.6 1.5-2.7 2.3-3.6 3.8-1.2 2-.5 4.5-3 5.7-2.7 1.4-5.6 )svg"
        R"svg(0-6.7-2.3-.8-1.9.4-4.4 1.8-5.7z" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M7.5 17l2.5-2.5M9.5 18.5l2.5-2.5" stroke="#000" stroke-width="1.2"/>)svg"
        R"svg(<path d="M11.5 12.5l8.5-8.5" stroke-width="1.8"/>)svg"
        R"svg(<path d="M19 2.5l2.5 2.5" stroke-width="2.8"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 294 'Gaco' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<circle cx="8.3" cy="15.7" r="5.8" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="12.2" cy="11.8" r="4.2" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="9.4" cy="14.6" r="1.7" fill="#000" stroke="none"/>)svg"
        R"svg(<path d="M12 12l8.5-8.5" stroke-width="2"/>)svg"
        R"svg(<path d="M19 2.5l2.5 2.5" stroke-width="2.8"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 295 'GchO' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<circle cx="12" cy="7" r="4.5" stroke-width="2.2"/>)svg"
        R"svg(<path d="M12 14.5V22" stroke-width="1.2"/>)svg"
        R"svg(<path d="M4 15.5h16" stroke-width="1.5"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 296 'GchX' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M8 3l8 8M16 3l-8 8" stroke-width="2.2"/>)svg"
        R"svg(<path d="M12 14.5V22" stroke-width="1.2"/>)svg"
        R"svg(<path d="M4 15.5h16" stroke-width="1.5"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 297 'cirO' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2.2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<circle cx="12" cy="12" r="8.5"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 298 'circ' order 3
    ICON_OPEN_3 R"svg(<circle cx="12" cy="12" r="11"/></svg>)svg",
    // 299 '+   ' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2.5" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round"><path d="M12 5v14M5 12h14"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 300 '-   ' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2.5" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round"><path d="M5 12h14"/></g></mask>)svg"
        R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 301 'drum' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<ellipse cx="12" cy="8" rx="8" ry="3"/>)svg"
        R"svg(<path d="M4 8v9c0 1.7 3.6 3 8 3s8-1.3 8-3V8"/>)svg"
        R"svg(<path d="M4 9.5l4 9M12 11v9M20 9.5l-4 9M8 11l4 9 4-9" stroke-width="1.2"/>)svg"
        R"svg(<path d="M13 5L20 1.5M11 5L4 1.5" stroke-width="1.6"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 302 'glue' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M6.5 9h11v10.5a2.5 2.5 0 0 1-2.5 2.5H9a2.5 2.5 0 0 1-2.5-2.5z" )svg"
        R"svg(fill="#fff" stroke="none"/><rect x="9" y="6" width="6" height="3" fill="#fff" )svg"
        R"svg(stroke="none"/><path d="M10.5 6l1.5-4 1.5 4z" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M6.5 13h11" stroke="#000" stroke-width="1.3"/>)svg"
        R"svg(<path d="M19.5 3.5c.9 1.3 1.4 2.1 1.4 2.7a1.4 1.4 0 0 1-2.8 0c0-.6.5-1.4 )svg"
        R"svg(1.4-2.7z" fill="#fff" stroke="none"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 303 'help' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<circle cx="12" cy="12" r="9.5"/>)svg"
        R"svg(<path d="M9.2 9.2a2.9 2.9 0 1 1 4.1 2.6c-.8.4-1.3 1-1.3 1.9v.5" )svg"
        R"svg(stroke-width="2.1"/><path d="M12 17.2h.01" stroke-width="2.5"/></g></mask>)svg"
        R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 304 'hlpb' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<circle cx="12" cy="12" r="10.5" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M9.2 9.2a2.9 2.9 0 1 1 4.1 2.6c-.8.4-1.3 1-1.3 1.9v.5" stroke="#000" )svg"
        R"svg(stroke-width="2.3"/><path d="M12 17.2h.01" stroke="#000" stroke-width="2.8"/>)svg"
        R"svg(</g></mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 305 'hamm' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="8.5" y="6.8" width="13" height="5.6" rx="1" transform="rotate(45 15 )svg"
        R"svg(9.6)" fill="#fff" stroke="none"/><path d="M13 11.6L3.5 21" stroke-width="2.8"/>)svg"
        R"svg(</g></mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 306 'brus' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M21 3l-8.5 9" stroke-width="2.4"/>)svg"
        R"svg(<path d="M11.5 11.2l2.3 2.3c.7 2.2-.2 4.5-2.3 5.8-2 1.3-4.8 1.8-8.5 1.7 1.3-1.2 )svg"
        R"svg(1.5-2.6 1.8-4.4.4-2.8 3.5-5.3 6.7-5.4z" fill="#fff" stroke="none"/></g></mask>)svg"
        R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 307 'sped' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M3.5 17.5a9 9 0 1 1 17 0"/>)svg"
        R"svg(<path d="M12 14.5l4.5-6" stroke-width="2.2"/>)svg"
        R"svg(<circle cx="12" cy="14.5" r="2.2" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M6 12h.5M12 6v.5M18 12h-.5M7.8 7.8l.3.3" stroke-width="1.6"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 308 'arLR' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M3 12h18M7 8l-4 4 4 4M17 8l4 4-4 4"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 309 'arUD' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M12 3v18M8 7l4-4 4 4M8 17l4 4 4-4"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 310 'Abox' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="2" y="2" width="20" height="20" rx="4" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M7.5 17.5L12 6.5l4.5 11M9.2 13.5h5.6" stroke="#000" )svg"
        R"svg(stroke-width="2.3"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 311 'Bbox' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="2" y="2" width="20" height="20" rx="4" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M8 17.5v-11h4.5a2.6 2.6 0 0 1 0 5.2H8M12.5 11.7a2.9 2.9 0 0 1 0 5.8H8" )svg"
        R"svg(stroke="#000" stroke-width="2.3"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 312 'Cbox' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="2" y="2" width="20" height="20" rx="4" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M16.2 8.2A5.5 5.5 0 1 0 16.2 15.8" stroke="#000" stroke-width="2.3"/>)svg"
        R"svg(</g></mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 313 'Dbox' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="2" y="2" width="20" height="20" rx="4" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M8 6.5v11h3a5.5 5.5 0 0 0 0-11z" stroke="#000" stroke-width="2.3"/>)svg"
        R"svg(</g></mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 314 'Ebox' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="2" y="2" width="20" height="20" rx="4" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M16 6.5H8.5v11H16M8.5 12h6" stroke="#000" stroke-width="2.3"/></g>)svg"
        R"svg(</mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 315 'Aout' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="3" y="3" width="18" height="18" rx="3" stroke-width="1.8"/>)svg"
        R"svg(<path d="M7.5 17.5L12 6.5l4.5 11M9.2 13.5h5.6" stroke-width="2.1"/></g></mask>)svg"
        R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 316 'Bout' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="3" y="3" width="18" height="18" rx="3" stroke-width="1.8"/>)svg"
        R"svg(<path d="M8 17.5v-11h4.5a2.6 2.6 0 0 1 0 5.2H8M12.5 11.7a2.9 2.9 0 0 1 0 5.8H8" )svg"
        R"svg(stroke-width="2.1"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 317 'Cout' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="3" y="3" width="18" height="18" rx="3" stroke-width="1.8"/>)svg"
        R"svg(<path d="M16.2 8.2A5.5 5.5 0 1 0 16.2 15.8" stroke-width="2.1"/></g></mask>)svg"
        R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 318 'Dout' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="3" y="3" width="18" height="18" rx="3" stroke-width="1.8"/>)svg"
        R"svg(<path d="M8 6.5v11h3a5.5 5.5 0 0 0 0-11z" stroke-width="2.1"/></g></mask>)svg"
        R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 319 'Eout' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="3" y="3" width="18" height="18" rx="3" stroke-width="1.8"/>)svg"
        R"svg(<path d="M16 6.5H8.5v11H16M8.5 12h6" stroke-width="2.1"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 320 'Neur' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M4 6L12 4M4 6L12 9.3M4 6L12 14.7M4 6L12 20M4 12L12 4M4 12L12 9.3M4 )svg"
        R"svg(12L12 14.7M4 12L12 20M4 18L12 4M4 18L12 9.3M4 18L12 14.7M4 18L12 20M12 4L20 )svg"
        R"svg(9M12 4L20 15M12 9.3L20 9M12 9.3L20 15M12 14.7L20 9M12 14.7L20 15M12 20L20 9M12 )svg"
        R"svg(20L20 15" stroke-width=".9"/>)svg"
        R"svg(<circle cx="4" cy="6" r="2.1" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="4" cy="12" r="2.1" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="4" cy="18" r="2.1" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="12" cy="4" r="2.1" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="12" cy="9.3" r="2.1" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="12" cy="14.7" r="2.1" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="12" cy="20" r="2.1" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="20" cy="9" r="2.1" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="20" cy="15" r="2.1" fill="#fff" stroke="none"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 321 'Velo' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M2.5 20.5L21 4v16.5z" fill="#fff" stroke="#fff" stroke-width="1.5"/>)svg"
        R"svg(<path d="M7 20.5v-2M11 20.5v-5.5M15 20.5V12" stroke="#000" stroke-width="1.3"/>)svg"
        R"svg(</g></mask></defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 322 'MIDI' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<circle cx="12" cy="12" r="9.3" stroke-width="2"/>)svg"
        R"svg(<rect x="10" y="19.2" width="4" height="3" fill="#000" stroke="none"/>)svg"
        R"svg(<rect x="10.3" y="19" width="3.4" height="2" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="6.4" cy="12" r="1.4" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="8.04" cy="8.04" r="1.4" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="12" cy="6.4" r="1.4" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="15.96" cy="8.04" r="1.4" fill="#fff" stroke="none"/>)svg"
        R"svg(<circle cx="17.6" cy="12" r="1.4" fill="#fff" stroke="none"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 323 '2all' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<circle cx="4.5" cy="12" r="2.5" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M7 12h4M11 12c2 0 2-7 5-7h3.5M11 12h8.5M11 12c2 0 2 7 5 7h3.5" )svg"
        R"svg(stroke-width="1.8"/><path d="M18 3l2 2-2 2M18 10l2 2-2 2M18 17l2 2-2 2" )svg"
        R"svg(stroke-width="1.8"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 324 'mutA' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="2" y="3" width="20" height="18" rx="3" stroke-width="1.8"/>)svg"
        R"svg(<path d="M5 10h2.5l4-3.5v11l-4-3.5H5z" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M14 9.5l5 5M19 9.5l-5 5" stroke-width="1.8"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 325 'prc1' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<circle cx="12" cy="12" r="9.5"/>)svg"
        R"svg(<circle cx="12" cy="12" r="6" stroke-width="1.2"/>)svg"
        R"svg(<circle cx="12" cy="12" r="2.5" fill="#fff" stroke="none"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 326 'prc2' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<ellipse cx="12" cy="11" rx="8.5" ry="3"/>)svg"
        R"svg(<path d="M3.5 11v5c0 1.7 3.8 3 8.5 3s8.5-1.3 8.5-3v-5"/>)svg"
        R"svg(<path d="M6.5 13.8v4M12 14v5M17.5 13.8v4" stroke-width="1.3"/>)svg"
        R"svg(<path d="M9 8.5L4 2M15 8.5l5-6.5" stroke-width="1.6"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 327 'prc3' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M12 4.5c5 0 9.5 1.8 9.5 3.2 0 .6-2 .3-4 .3H6.5c-2 0-4 .3-4-.3 0-1.4 )svg"
        R"svg(4.5-3.2 9.5-3.2z" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M12 9.5c5 0 9.5 1.5 9.5 2.8 0 .5-2 .2-4 .2h-11c-2 0-4 .3-4-.2 0-1.3 )svg"
        R"svg(4.5-2.8 9.5-2.8z" fill="#fff" stroke="none"/>)svg"
        R"svg(<path d="M12 2.5v19M8 21.5l4-3 4 3" stroke-width="1.6"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 328 'wave' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M3 10v4M6 7v10M9 3.5v17M12 8v8M15 5v14M18 9v6M21 11v2"/></g></mask>)svg"
        R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 329 'flau' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M3 20.5L20.5 3" stroke-width="3.6"/>)svg"
        R"svg(<path d="M8.5 15h.01M11 12.5h.01M13.5 10h.01M16 7.5h.01" stroke="#000" )svg"
        R"svg(stroke-width="1.6"/><path d="M19 2.5l2.5 2.5" stroke-width="2"/></g></mask>)svg"
        R"svg(</defs><rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 330 'tube' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M2.5 11h10a3 3 0 0 1 0 6H8.5a2 2 0 0 1-2-2v-1" stroke-width="1.8"/>)svg"
        R"svg(<path d="M13.5 10c3.5 0 5.5-2 8-5v17c-2.5-3-4.5-5-8-5z" fill="#fff" )svg"
        R"svg(stroke="#fff" stroke-width="1" stroke-linejoin="round"/>)svg"
        R"svg(<path d="M7.5 11V7.5M10.5 11V7.5" stroke-width="1.6"/>)svg"
        R"svg(<path d="M1.5 9.5v3" stroke-width="2"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 331 'sele' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<rect x="2.5" y="2.5" width="14" height="14" rx="1" stroke-dasharray="2.5 2" )svg"
        R"svg(stroke-linecap="butt" stroke-width="1.6"/>)svg"
        R"svg(<path d="M11 10.5l10 4-4.3 1.4-1.4 4.3z" fill="#fff" stroke="#fff" )svg"
        R"svg(stroke-width="1.2"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
    // 332 'focu' order 3
    ICON_OPEN_3 R"svg(<defs><mask id="m"><g fill="none" stroke="#fff" stroke-width="2" )svg"
        R"svg(stroke-linecap="round" stroke-linejoin="round">)svg"
        R"svg(<path d="M3 8V4.5a1.5 1.5 0 0 1 1.5-1.5H8M16 3h3.5A1.5 1.5 0 0 1 21 4.5V8M21 )svg"
        R"svg(16v3.5a1.5 1.5 0 0 1-1.5 1.5H16M8 21H4.5A1.5 1.5 0 0 1 3 19.5V16"/>)svg"
        R"svg(<circle cx="12" cy="12" r="3.2" fill="#fff" stroke="none"/></g></mask></defs>)svg"
        R"svg(<rect width="24" height="24" mask="url(#m)"/></svg>)svg",
};

#undef ICON_OPEN_3
#undef ICON_OPEN_4
