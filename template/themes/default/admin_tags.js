// The tags page: filter the list as you type, show the form of the chosen
// action for the ticked tags, and ask before deleting them.
(function () {
  'use strict';

  function init() {
    var search = document.getElementById('searchTags');
    var list = document.getElementById('tagList');
    if (search && list) {
      search.addEventListener('input', function () {
        var words = search.value.trim().toLowerCase();
        var items = list.querySelectorAll('li.tag-item');
        for (var i = 0; i < items.length; i++) {
          var name = items[i].querySelector('.tag-name');
          var text = name ? name.textContent.toLowerCase() : '';
          items[i].hidden = words !== '' && text.indexOf(words) === -1;
        }
      });
    }

    var form = document.getElementById('tagSelectionForm');
    var action = document.getElementById('selectAction');
    var show = document.getElementById('showActionForm');
    var confirmBox = document.getElementById('deleteConfirm');
    var confirmDeletion = document.getElementById('confirmDeletion');
    var deleteButton = document.getElementById('deleteTags');
    if (!form || !action || !show) return;

    function ticked() {
      return form.querySelectorAll('input[name="tags"]:checked').length;
    }

    function update() {
      var deleting = action.value === 'delete';
      show.hidden = deleting;
      show.name = action.value;
      show.disabled = ticked() === 0;
      if (confirmBox) confirmBox.hidden = !deleting;
      if (deleteButton) deleteButton.disabled = !(deleting && confirmDeletion && confirmDeletion.checked && ticked() > 0);
    }

    action.addEventListener('change', update);
    form.addEventListener('change', update);
    form.addEventListener('submit', function (event) {
      var submitter = event.submitter;
      if (submitter === deleteButton && !(confirmDeletion && confirmDeletion.checked)) {
        event.preventDefault();
      }
      if (ticked() === 0) event.preventDefault();
    });
    // With ?sel=1 the page opens with the selection tools in view.
    var content = document.getElementById('content');
    if (content && content.getAttribute('data-selection') === '1') form.scrollIntoView();
    update();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
