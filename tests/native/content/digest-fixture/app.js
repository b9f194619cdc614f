window.app = 1;
window.app += 1;
