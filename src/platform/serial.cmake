# Serial ports: added with the radio link.
