# Scope model: added with the scope.
