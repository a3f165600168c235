/*
 * Supplies one constant colour and font set, created at the first gx_resources call; the font rows
 * are in the order of LARGEFONT, SMALLFONT and MEDIUMFONT.
 */
#include "gxkit/resources.h"

const char *const GX_Resources::font_names[3][3] = {
	{ "-*-helvetica-bold-r-normal--18-*-*-*-p-*-iso8859-1",
	  "-*-*-bold-r-normal--18-*-*-*-*-*-iso8859-1", "fixed" },
	{ "-*-helvetica-medium-r-normal--10-*-*-*-p-*-iso8859-1",
	  "-*-*-medium-r-normal--10-*-*-*-*-*-iso8859-1", "fixed" },
	{ "-*-helvetica-medium-r-normal--12-*-*-*-p-*-iso8859-1",
	  "-*-*-medium-r-normal--12-*-*-*-*-*-iso8859-1", "fixed" },
};

const GX_Resources &gx_resources()
{
	static const GX_Resources resources;
	return resources;
}
