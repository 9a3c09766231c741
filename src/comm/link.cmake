# Link worker and CAT bridge: added with the radio link.
