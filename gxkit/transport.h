#ifndef GXKIT_TRANSPORT_H
#define GXKIT_TRANSPORT_H

#include "gxkit/button.h"

// The transport buttons: 24 x 24 unless a size is given, each with its
// symbol.  Three looks: idle (reset_button: raised grey face), running
// (update(2): sunken green face, white symbol) and stopped (update(0):
// raised amber face, the direction that was last used).
class GX_PlayButton : public GX_Button
{
public:
	enum Kind
	{
		REWIND,
		FAST_REVERSE,
		REVERSE,
		FRAME_REVERSE,
		STOP,
		FRAME_FORWARD,
		FORWARD,
		FAST_FORWARD,
		END,
		RECORD,
		DUPLEX,
		FRAME_RECORD
	};
	enum Look
	{
		IDLE = -1,
		STOPPED = 0,
		RUNNING = 2
	};

	GX_PlayButton(Kind kind, int x, int y, int size = 24);

	// 2: running look; 0: stopped look; other values: idle.
	int update(int value);
	int reset_button();
	int get_look() const { return look; }
	Kind get_kind() const { return kind; }

	const char *gx_class() const override;
	void dump_state(std::string &out) override;

protected:
	void draw_content(int pressed) override;
	int face_color(int pressed) override;

	Kind kind;
	int look = IDLE;
};

#define GX_TRANSPORT_BUTTON(NAME, KIND)                                                            \
	class NAME : public GX_PlayButton                                                              \
	{                                                                                              \
	public:                                                                                        \
		NAME(int x, int y, int size = 24) : GX_PlayButton(KIND, x, y, size) {}                     \
	};

GX_TRANSPORT_BUTTON(GX_RewindButton, REWIND)
GX_TRANSPORT_BUTTON(GX_FastReverseButton, FAST_REVERSE)
GX_TRANSPORT_BUTTON(GX_ReverseButton, REVERSE)
GX_TRANSPORT_BUTTON(GX_FrameReverseButton, FRAME_REVERSE)
GX_TRANSPORT_BUTTON(GX_StopButton, STOP)
GX_TRANSPORT_BUTTON(GX_FrameForwardButton, FRAME_FORWARD)
GX_TRANSPORT_BUTTON(GX_ForwardButton, FORWARD)
GX_TRANSPORT_BUTTON(GX_FastForwardButton, FAST_FORWARD)
GX_TRANSPORT_BUTTON(GX_EndButton, END)
GX_TRANSPORT_BUTTON(GX_RecButton, RECORD)
GX_TRANSPORT_BUTTON(GX_DuplexButton, DUPLEX)
GX_TRANSPORT_BUTTON(GX_FrameRecButton, FRAME_RECORD)

#undef GX_TRANSPORT_BUTTON

#endif
