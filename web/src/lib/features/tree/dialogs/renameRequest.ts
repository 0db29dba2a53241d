/**
 * The file the workspace's Rename File dialog is open for, asked for by the sidebar's menus or
 * by the File menu; null while the dialog is closed. One dialog serves both.
 */
import { writable } from 'svelte/store';
import type { LocalFile } from '$lib/core/files/db';

export const renameRequest = writable<LocalFile | null>(null);
