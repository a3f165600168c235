#ifndef GXKIT_GXKIT_H
#define GXKIT_GXKIT_H

// Every window and widget of the toolkit.
#include "gxkit/bitmap.h"
#include "gxkit/button.h"
#include "gxkit/canvas.h"
#include "gxkit/capture.h"
#include "gxkit/errorbox.h"
#include "gxkit/filebox.h"
#include "gxkit/keys.h"
#include "gxkit/listbox.h"
#include "gxkit/menu.h"
#include "gxkit/meter.h"
#include "gxkit/pan.h"
#include "gxkit/popupmenu.h"
#include "gxkit/pot.h"
#include "gxkit/progressbar.h"
#include "gxkit/resources.h"
#include "gxkit/scrollbar.h"
#include "gxkit/slider.h"
#include "gxkit/subwindow.h"
#include "gxkit/textbox.h"
#include "gxkit/title.h"
#include "gxkit/toggle.h"
#include "gxkit/transport.h"
#include "gxkit/window.h"
#include "gxkit/windowbase.h"

#endif
