# Views: added with the program.
