#ifndef GXKIT_RESOURCES_H
#define GXKIT_RESOURCES_H

// The toolkit's colour scheme and fonts, shared by every window.  Colours
// are 0xRRGGBB.  Bevels are drawn with light 1 and light 2 on the top and
// left edges and shadow 2 and shadow 1 on the bottom and right edges.
struct GX_Resources
{
	int bg_color = 0xAFAFAF;     // default background of windows and dialogs
	int light1 = 0xF4F4F4;       // outer highlight of a raised bevel
	int light2 = 0xD2D2D2;       // inner highlight
	int shadow1 = 0x7C7C7C;      // inner shadow
	int shadow2 = 0x3C3C3C;      // outer shadow
	int button_face = 0xC4C4C4;  // a button at rest
	int button_hover = 0xD6D6D6; // the pointer is over it
	int button_down = 0x9A9A9A;  // pressed or toggled on
	int text_color = 0x000000;
	int disabled_text = 0x6E6E6E;
	int disabled_face = 0xB8B8B8;
	int focus_color = 0x1F5FBF; // keyboard focus ring and list selection
	int selected_text = 0xFFFFFF;
	int text_box_bg = 0xFFFFFF;
	int menu_bg = 0xC8C8C8;
	int menu_highlight = 0x1F5FBF;
	int meter_low = 0x30D030;
	int meter_mid = 0xE8D020;
	int meter_high = 0xE03020;
	int meter_back = 0x202020;
	int progress_color = 0x3070D0;
	int check_color = 0x101010;
	int play_running = 0x20A040; // transport button while its direction plays
	int play_idle_face = 0xC4C4C4;

	// Title fonts: 0 large headings, 1 small, 2 normal labels.  Each list is
	// tried in order; "fixed" is the last resort that every server has.
	static const char *const font_names[3][3];
};

const GX_Resources &gx_resources();

enum
{
	LARGEFONT = 0,
	SMALLFONT = 1,
	MEDIUMFONT = 2
};

#endif
