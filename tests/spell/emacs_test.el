;;; emacs_test.el --- Emacs's ispell.el and flyspell driving kxspell  -*- lexical-binding: t -*-
;; Run by spell_emacs_test.sh: emacs -Q --batch -l emacs_test.el, with KXSPELL (the
;; program), KXDICT and KELVX (the dictionary: its words hello world quick brown fox the
;; over lazy dog jumps well known don't café; the user Night Owl has zyzzyva). Each check
;; that fails ends Emacs with exit code 1, naming what it saw.
(require 'ispell)
(require 'flyspell)
(require 'seq)

(defvar kx-failed nil)
(defun kx-check (what got want)
  (if (equal got want)
      (message "ok: %s" what)
    (setq kx-failed t)
    (message "FAIL: %s: got %S, want %S" what got want)))

(setq ispell-program-name (getenv "KXSPELL"))
(setq ispell-personal-dictionary "Night Owl")  ; ispell.el passes it as /dir/Night Owl
(setq ispell-silently-savep t)
(setq ispell-highlight-p nil)  ; the highlight of a terminal-less Emacs edits the buffer
(when (equal (getenv "KX_UTF8") "1")
  ;; The README's setting for texts with accented letters: ispell.el talks UTF-8.
  (setq ispell-local-dictionary-alist
        '(("kelvaxion" "[[:alpha:]]" "[^[:alpha:]]" "['-]" t nil nil utf-8)))
  (setq ispell-dictionary "kelvaxion"))

(defun kx-buffer (text)
  (switch-to-buffer (generate-new-buffer "kx"))
  (insert text)
  (goto-char (point-min)))

(defun kx-marked ()
  (sort (mapcar (lambda (o) (buffer-substring-no-properties (overlay-start o) (overlay-end o)))
                (seq-filter #'flyspell-overlay-p (overlays-in (point-min) (point-max))))
        #'string<))

;; ispell-word: a known word, an unknown one and its first suggestion taken.
(kx-buffer "hello wrld")
(ispell-set-spellchecker-params)
(ispell-accept-buffer-local-defs)
(goto-char 3)
(kx-check "hello is correct" (ispell-correct-p) t)
(goto-char 9)
(kx-check "wrld is not" (ispell-correct-p) nil)
(setq unread-command-events (list ?0))
(ispell-word)
(kx-check "ispell-word took the first suggestion" (buffer-string) "hello world")

;; ispell-region stops at each unknown word (SPC: leave it) and not at the user's word.
(let ((seen nil))
  (advice-add 'ispell-command-loop :before
              (lambda (_miss _guess word _start _end) (push word seen)) '((name . kx-seen)))
  (kx-buffer "The quikc brown fox\njumps ovr the lazzy dog, zyzzyva.\n")
  (setq unread-command-events (list ?\s ?\s ?\s ?\s ?\s))
  (ispell-region (point-min) (point-max))
  (advice-remove 'ispell-command-loop 'kx-seen)
  (kx-check "ispell-region met the unknown words" (reverse seen) '("quikc" "ovr" "lazzy")))

;; flyspell-buffer marks exactly the unknown words, word by word (a small region) and
;; through "kxspell -l" (a region larger than flyspell-large-region).
(dolist (large '(nil t))
  (let ((flyspell-large-region (if large 1 100000)))
    (kx-buffer (concat "The quikc brown fox jumps ovr the lazzy dog, well-known, don't"
                       (if (equal (getenv "KX_UTF8") "1") ", café" "")
                       ".\nOvr the ovr dog.\n"))
    (flyspell-mode 1)
    (flyspell-buffer)
    (kx-check (format "flyspell-buffer marks the unknown words (%s region)" (if large "large" "small"))
              (kx-marked) '("Ovr" "lazzy" "ovr" "ovr" "quikc"))
    (flyspell-mode -1)))

;; A word the dictionary gains meanwhile (kxdict add) is known to the running process.
(kx-buffer "quokka")
(goto-char 2)
(kx-check "quokka is not known yet" (ispell-correct-p) nil)
(kx-check "kxdict add quokka" (call-process (getenv "KXDICT") nil nil nil "add" "quokka") 0)
(kx-check "quokka is known after kxdict add" (ispell-correct-p) t)

;; i (insert into the personal dictionary): "*nuword", then "#". The process is ended by
;; the end of its input, as when Emacs closes the pipe.
(kx-buffer "a brand nuword here")
(goto-char 12)
(setq unread-command-events (list ?i))
(ispell-word)
(let ((p ispell-process))
  (process-send-eof p)
  (while (process-live-p p) (accept-process-output p 0.1))
  (kx-check "kxspell ended well" (process-exit-status p) 0))
(with-temp-buffer
  (call-process (getenv "KXDICT") nil t nil "user" "export" "Night Owl")
  (kx-check "kxdict user export shows the word added" (buffer-string) "ZYZZYVA\nNUWORD\n"))

(kill-emacs (if kx-failed 1 0))
