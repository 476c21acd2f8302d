// The preview panel's page: shows the picture of a line that the extension
// sends, under a caption that says which line and by which presses.
(function () {
  'use strict';
  const vscode = acquireVsCodeApi();
  const caption = document.getElementById('caption');
  const picture = document.getElementById('picture');

  function show(message) {
    caption.textContent = message.caption;
    caption.classList.remove('stale');
    picture.replaceChildren();
    if (typeof message.image !== 'string') {
      const why = document.createElement('p');
      why.className = 'reason';
      why.textContent = message.reason || '';
      picture.append(why);
      return;
    }
    const image = document.createElement('img');
    image.alt = message.caption;
    // At the window's own size, one pixel of the picture to one of the screen.
    image.width = message.width / window.devicePixelRatio;
    image.height = message.height / window.devicePixelRatio;
    image.src = 'data:image/png;base64,' + message.image;
    picture.append(image);
  }

  window.addEventListener('message', (event) => {
    const message = event.data;
    if (message && message.type === 'shot') show(message);
    else if (message && message.type === 'waiting') caption.classList.add('stale');
  });
  vscode.postMessage({ type: 'ready' });
})();
