// Song templates, track templates and ideas.
