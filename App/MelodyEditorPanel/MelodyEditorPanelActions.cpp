#include "MelodyEditorContext.h"
#include "MelodyEditorPanel.h"

void MelodyEditorContext::InstallPanelActions(MelodyEditorPanel& panel)
{
    (void)panel;
}
