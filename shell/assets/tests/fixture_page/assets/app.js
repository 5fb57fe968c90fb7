import("./Lazy.js").then((lazy) => lazy.show(document.getElementById("root")));
