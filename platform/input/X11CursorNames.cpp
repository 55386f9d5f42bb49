#include "X11CursorNames.h"

#include <cstring>

namespace {

using Shape = RemoteInput::CursorKind;

struct Named {
    const char* name;
    Shape shape;
};

constexpr Named kNames[] = {
    {"left_ptr", Shape::Arrow},
    {"default", Shape::Arrow},
    {"arrow", Shape::Arrow},
    {"top_left_arrow", Shape::Arrow},
    {"left_arrow", Shape::Arrow},
    {"up_arrow", Shape::UpArrow},
    {"center_ptr", Shape::UpArrow},
    {"cross", Shape::Cross},
    {"crosshair", Shape::Cross},
    {"tcross", Shape::Cross},
    {"wait", Shape::Wait},
    {"watch", Shape::Wait},
    {"ibeam", Shape::IBeam},
    {"text", Shape::IBeam},
    {"xterm", Shape::IBeam},
    {"size_ver", Shape::SizeVertical},
    {"ns-resize", Shape::SizeVertical},
    {"n-resize", Shape::SizeVertical},
    {"s-resize", Shape::SizeVertical},
    {"v_double_arrow", Shape::SizeVertical},
    {"sb_v_double_arrow", Shape::SizeVertical},
    {"top_side", Shape::SizeVertical},
    {"bottom_side", Shape::SizeVertical},
    {"00008160000006810000408080010102", Shape::SizeVertical},
    {"size_hor", Shape::SizeHorizontal},
    {"ew-resize", Shape::SizeHorizontal},
    {"e-resize", Shape::SizeHorizontal},
    {"w-resize", Shape::SizeHorizontal},
    {"h_double_arrow", Shape::SizeHorizontal},
    {"sb_h_double_arrow", Shape::SizeHorizontal},
    {"left_side", Shape::SizeHorizontal},
    {"right_side", Shape::SizeHorizontal},
    {"028006030e0e7ebffc7f7070c0600140", Shape::SizeHorizontal},
    {"size_bdiag", Shape::SizeBDiagonal},
    {"nesw-resize", Shape::SizeBDiagonal},
    {"ne-resize", Shape::SizeBDiagonal},
    {"sw-resize", Shape::SizeBDiagonal},
    {"fd_double_arrow", Shape::SizeBDiagonal},
    {"top_right_corner", Shape::SizeBDiagonal},
    {"bottom_left_corner", Shape::SizeBDiagonal},
    {"50585d75b494802d0151028115016902", Shape::SizeBDiagonal},
    {"fcf1c3c7cd4491d801f1e1c78f100000", Shape::SizeBDiagonal},
    {"size_fdiag", Shape::SizeFDiagonal},
    {"nwse-resize", Shape::SizeFDiagonal},
    {"nw-resize", Shape::SizeFDiagonal},
    {"se-resize", Shape::SizeFDiagonal},
    {"bd_double_arrow", Shape::SizeFDiagonal},
    {"top_left_corner", Shape::SizeFDiagonal},
    {"bottom_right_corner", Shape::SizeFDiagonal},
    {"38c5dff7c7b8962045400281044508d2", Shape::SizeFDiagonal},
    {"c7088f0f3e6c8088236ef8e1e3e70000", Shape::SizeFDiagonal},
    {"size_all", Shape::SizeAll},
    {"fleur", Shape::SizeAll},
    {"all-scroll", Shape::SizeAll},
    {"pointing_hand", Shape::PointingHand},
    {"pointer", Shape::PointingHand},
    {"hand", Shape::PointingHand},
    {"hand1", Shape::PointingHand},
    {"hand2", Shape::PointingHand},
    {"e29285e634086352946a0e7090d73106", Shape::PointingHand},
    {"forbidden", Shape::Forbidden},
    {"not-allowed", Shape::Forbidden},
    {"no-drop", Shape::Forbidden},
    {"crossed_circle", Shape::Forbidden},
    {"circle", Shape::Forbidden},
    {"03b6e0fcb3499374a867c041f52298f0", Shape::Forbidden},
    {"whats_this", Shape::WhatsThis},
    {"help", Shape::WhatsThis},
    {"question_arrow", Shape::WhatsThis},
    {"left_ptr_help", Shape::WhatsThis},
    {"5c6cd98b3f3ebcb1f9c7f1c204630408", Shape::WhatsThis},
    {"d9ce0ab605698f320427677b458ad60b", Shape::WhatsThis},
    {"left_ptr_watch", Shape::Busy},
    {"half-busy", Shape::Busy},
    {"progress", Shape::Busy},
    {"08e8e1c95fe2fc01f976f1e063a24ccd", Shape::Busy},
    {"3ecb610c1bf2410f44200f48c40d3599", Shape::Busy},
};

}  // namespace

RemoteInput::CursorKind X11CursorNames::shapeForName(const char* name)
{
    if (!name || !*name)
        return Shape::Other;
    for (const Named& n : kNames) {
        if (std::strcmp(n.name, name) == 0)
            return n.shape;
    }
    return Shape::Other;
}
