#pragma once
// The preview's share icon: a state icon (picture 175) that tells its parent
// when the mouse comes over it (UM_SHARE_ICON_HOVER) and leaves it
// (UM_SHARE_ICON_LEAVE), so that the parent shows and hides the share menu.
#include "ui/controls/CStateIcon.h"

namespace qn {

class CShareIcon : public CStateIcon {
    Q_OBJECT
public:
    static constexpr int kPicture = 175;

    // `target` is the parent's port.
    CShareIcon(QWidget* parent, int commandId, MessagePort* target);

protected:
    void OnHoverStart() override;
    void OnHoverEnd() override;
};

} // namespace qn
