#pragma once
// Services of the widgets that show parameter rows.
