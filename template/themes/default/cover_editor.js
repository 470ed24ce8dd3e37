// The cover editor: the image that stands for a photo in the listings.
// It starts from the current cover; the administrator crops it (drag a
// frame) or draws on it, or, for a video, plays it and takes a frame; the
// result is posted as a PNG data URL to /lgc_edit_coi.html.
(function () {
  'use strict';

  function init() {
    var editor = document.getElementById('coverEditor');
    var canvas = document.getElementById('coverCanvas');
    if (!editor || !canvas) return;
    var context = canvas.getContext('2d');
    var answer = document.getElementById('coverAnswer');
    var photo = editor.getAttribute('data-photo');
    var isVideo = /\.(mp4|m4v|mov|webm)$/i.test(editor.getAttribute('data-video') || '');
    var mode = 'crop';
    var drag = null;
    var source = null;  // the picture the canvas started from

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
      var image = new Image();
      image.onload = function () { show(image, image.naturalWidth, image.naturalHeight); };
      image.onerror = function () { if (fallback) load(fallback, null); };
      image.src = url + (url.indexOf('?') === -1 ? '?' : '&') + 't=' + Date.now();
    }

    function point(event) {
      var box = canvas.getBoundingClientRect();
      return {
        x: Math.max(0, Math.min(canvas.width, (event.clientX - box.left) * canvas.width / box.width)),
        y: Math.max(0, Math.min(canvas.height, (event.clientY - box.top) * canvas.height / box.height))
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

    canvas.addEventListener('pointerdown', function (event) {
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
    canvas.addEventListener('pointermove', function (event) {
      if (!drag) return;
      var p = point(event);
      if (mode === 'draw') { context.lineTo(p.x, p.y); context.stroke(); }
      else redrawWithFrame(drag, p);
    });
    canvas.addEventListener('pointerup', function (event) {
      if (!drag) return;
      var p = point(event);
      if (mode === 'crop') {
        var x = Math.min(drag.x, p.x), y = Math.min(drag.y, p.y);
        var w = Math.abs(p.x - drag.x), h = Math.abs(p.y - drag.y);
        context.drawImage(source, 0, 0);
        if (w >= 8 && h >= 8) {
          var cut = document.createElement('canvas');
          cut.width = Math.round(w);
          cut.height = Math.round(h);
          cut.getContext('2d').drawImage(source, x, y, w, h, 0, 0, cut.width, cut.height);
          show(cut, cut.width, cut.height);
        }
      } else {
        source.getContext('2d').drawImage(canvas, 0, 0);
      }
      drag = null;
    });

    document.getElementById('coverCropMode').addEventListener('click', function () { mode = 'crop'; });
    document.getElementById('coverDrawMode').addEventListener('click', function () { mode = 'draw'; });
    document.getElementById('coverReset').addEventListener('click', function () {
      load(editor.getAttribute('data-original'), editor.getAttribute('data-cover'));
    });
    document.getElementById('coverSave').addEventListener('click', function () {
      if (!source) return;
      if (document.body.getAttribute('data-readonly') === '8') {
        say(document.body.getAttribute('data-readonly-text') || 'Read-only database', false);
        return;
      }
      var url = './lgc_edit_coi.html?id=' + encodeURIComponent(photo) + (isVideo ? '&mp4=1' : '');
      fetch(url, {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'Content-Type': 'text/plain' },
        body: canvas.toDataURL('image/png')
      }).then(function (r) { return r.text(); }).then(function (text) {
        // A video's cover answers "ok", an image's the address of its cover.
        var answerText = text.trim();
        var saved = answerText === 'ok' || answerText.indexOf('/_data/') === 0;
        say(saved ? 'Saved' : 'Not saved', saved);
      }).catch(function () { say('Not saved', false); });
    });

    // A video: play it through the host and take the frame on show.
    var videoBox = editor.querySelector('.cover-video');
    var video = document.getElementById('coverVideo');
    var videoUrl = editor.getAttribute('data-video');
    if (isVideo && video && videoBox) {
      videoBox.hidden = false;
      video.src = videoUrl;
      document.getElementById('coverGrab').addEventListener('click', function () {
        if (!video.videoWidth) return;
        show(video, video.videoWidth, video.videoHeight);
      });
    }
    load(editor.getAttribute('data-cover'), editor.getAttribute('data-original'));
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
