// The cover editor: the image that stands for a photo in the listings.
// It starts from the current cover; the administrator crops it (drag a
// frame) or draws on it, or, for a video, plays it and takes a frame; the
// result is posted as a PNG data URL to /lgc_edit_coi.html.
'use strict';

(function () {
  // The read-only flag of the page, read by site.js (linked first).
  const { readOnly } = window.GalleryPage;

  function init() {
    const editor = document.getElementById('coverEditor');
    const canvas = document.getElementById('coverCanvas');
    if (!editor || !canvas) return;
    const context = canvas.getContext('2d');
    const answer = document.getElementById('coverAnswer');
    const photo = editor.dataset.photo;
    const videoUrl = editor.dataset.video;
    const isVideo = /\.(mp4|m4v|mov|webm)$/i.test(videoUrl || '');
    let mode = 'crop';
    let drag = null;
    let source = null;  // the picture the canvas started from

    function say(text, ok) {
      answer.textContent = text;
      answer.className = 'photo-answer ' + (ok ? 'saved' : 'failed');
    }

    function show(image, width, height) {
      canvas.width = width;
      canvas.height = height;
      context.drawImage(image, 0, 0, width, height);
      source = document.createElement('canvas');
      source.width = width;
      source.height = height;
      source.getContext('2d').drawImage(canvas, 0, 0);
    }

    // Loads the first of `url` and `fallback` that is given and loads;
    // either may be empty (a video has no display copy).
    function load(url, fallback) {
      if (!url) {
        if (fallback) load(fallback, null);
        return;
      }
      const image = new Image();
      image.onload = () => show(image, image.naturalWidth, image.naturalHeight);
      image.onerror = () => { if (fallback) load(fallback, null); };
      image.src = url + (url.includes('?') ? '&' : '?') + 't=' + Date.now();
    }

    function point(event) {
      const box = canvas.getBoundingClientRect();
      const clamp = (value, most) => Math.max(0, Math.min(most, value));
      return {
        x: clamp((event.clientX - box.left) * canvas.width / box.width, canvas.width),
        y: clamp((event.clientY - box.top) * canvas.height / box.height, canvas.height),
      };
    }

    function redrawWithFrame(a, b) {
      context.drawImage(source, 0, 0);
      context.strokeStyle = '#fff';
      context.setLineDash([6, 4]);
      context.lineWidth = 2;
      context.strokeRect(a.x, a.y, b.x - a.x, b.y - a.y);
      context.setLineDash([]);
    }

    function crop(a, b) {
      const x = Math.min(a.x, b.x);
      const y = Math.min(a.y, b.y);
      const w = Math.abs(b.x - a.x);
      const h = Math.abs(b.y - a.y);
      context.drawImage(source, 0, 0);
      if (w < 8 || h < 8) return;
      const cut = document.createElement('canvas');
      cut.width = Math.round(w);
      cut.height = Math.round(h);
      cut.getContext('2d').drawImage(source, x, y, w, h, 0, 0, cut.width, cut.height);
      show(cut, cut.width, cut.height);
    }

    canvas.addEventListener('pointerdown', (event) => {
      if (!source) return;
      canvas.setPointerCapture(event.pointerId);
      drag = point(event);
      if (mode === 'draw') {
        context.strokeStyle = document.getElementById('coverColor').value;
        context.lineWidth = 4;
        context.lineCap = 'round';
        context.beginPath();
        context.moveTo(drag.x, drag.y);
      }
    });
    canvas.addEventListener('pointermove', (event) => {
      if (!drag) return;
      const p = point(event);
      if (mode === 'draw') {
        context.lineTo(p.x, p.y);
        context.stroke();
      } else {
        redrawWithFrame(drag, p);
      }
    });
    canvas.addEventListener('pointerup', (event) => {
      if (!drag) return;
      if (mode === 'crop') crop(drag, point(event));
      else source.getContext('2d').drawImage(canvas, 0, 0);
      drag = null;
    });

    const button = (id, handler) => document.getElementById(id).addEventListener('click', handler);
    button('coverCropMode', () => { mode = 'crop'; });
    button('coverDrawMode', () => { mode = 'draw'; });
    button('coverReset', () => load(editor.dataset.original, editor.dataset.cover));
    button('coverSave', () => {
      if (!source) return;
      if (readOnly()) {
        say(document.body.dataset.readonlyText || 'Read-only database', false);
        return;
      }
      const url = './lgc_edit_coi.html?id=' + encodeURIComponent(photo) + (isVideo ? '&mp4=1' : '');
      fetch(url, {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'Content-Type': 'text/plain' },
        body: canvas.toDataURL('image/png'),
      })
        .then((r) => r.text())
        .then((text) => {
          // A video's cover answers "ok", an image's the address of its cover.
          const answerText = text.trim();
          const saved = answerText === 'ok' || answerText.startsWith('/_data/');
          say(saved ? 'Saved' : 'Not saved', saved);
        })
        .catch(() => say('Not saved', false));
    });

    // A video: play it through the host and take the frame on show.
    const videoBox = editor.querySelector('.cover-video');
    const video = document.getElementById('coverVideo');
    if (isVideo && video && videoBox) {
      videoBox.hidden = false;
      video.src = videoUrl;
      button('coverGrab', () => {
        if (!video.videoWidth) return;
        show(video, video.videoWidth, video.videoHeight);
      });
    }
    load(editor.dataset.cover, editor.dataset.original);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
