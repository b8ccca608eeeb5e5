#pragma once
// Song templates, track templates and ideas.
