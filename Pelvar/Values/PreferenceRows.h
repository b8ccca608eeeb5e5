#pragma once
// The widgets of the settings rows (PreferenceCollectionItem::GenerateUI).
// The application kit cannot link widgets, so it calls a builder that this
// library installs; every window installs it at construction, so any panel
// that can show a row finds it in place.
class PreferenceCollectionItem;
class UIElement;

// Idempotent; any thread.
void InstallPreferenceRows();

// The element of one row (the caller owns it); null for a null row or a kind
// outside 0 to 7. The element's callbacks keep a pointer to the row, so the
// row's owner must outlive it.
UIElement* BuildPreferenceRow(PreferenceCollectionItem* row, float divider);
