#pragma once

// The whole toolkit in one include.

#include "platform/gui/cautoanimation.h"
#include "platform/gui/canimknob.h"
#include "platform/gui/cbitmap.h"
#include "platform/gui/cbuttons.h"
#include "platform/gui/ccontrol.h"
#include "platform/gui/cdrawcontext.h"
#include "platform/gui/cframe.h"
#include "platform/gui/coptionmenu.h"
#include "platform/gui/cparamdisplay.h"
#include "platform/gui/cslider.h"
#include "platform/gui/ctextfield.h"
#include "platform/gui/ctooltip.h"
#include "platform/gui/cview.h"
#include "platform/gui/cvumeter.h"
#include "platform/gui/gui_types.h"
#include "platform/gui/pixel_canvas.h"
#include "platform/gui/presenter.h"
