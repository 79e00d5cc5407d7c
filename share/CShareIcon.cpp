/*
 * Sets the share picture on a state icon and posts hover and leave messages to the target port.
 */
#include "share/CShareIcon.h"

#include "platform/MessageRegistry.h"

namespace qn {

CShareIcon::CShareIcon(QWidget* parent, int commandId, MessagePort* target) : CStateIcon(parent, commandId, target)
{
    SetPicture(kPicture);
}

void CShareIcon::OnHoverStart() { PostToTarget(UM_SHARE_ICON_HOVER); }

void CShareIcon::OnHoverEnd() { PostToTarget(UM_SHARE_ICON_LEAVE); }

} // namespace qn
