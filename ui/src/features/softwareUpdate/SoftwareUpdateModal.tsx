import { ArrowRight, CircleCheckBig, Download, Info } from 'lucide-react';
import { Button } from '../../components/Button';
import { Modal } from '../../components/Modal';
import { restartApplication } from './updateServices';
import { useAppUpdater, type AppUpdater } from './useAppUpdater';

/** Check failures that only mean the release server has nothing to say right now. */
const NO_INFORMATION_MARKERS = ['No versions available', 'Failed to fetch'];

const restart = () => {
  // A restart that fails leaves the page as it is; there is nothing more to offer.
  restartApplication().catch(() => {});
};

function Spinner() {
  return <div role="status" aria-label="Loading" className="size-10 animate-spin rounded-full border-4 border-blue-500 border-t-transparent" />;
}

function CheckingView() {
  return (
    <>
      <Spinner />
      <p className="mt-4 text-gray-600">Checking for updates...</p>
    </>
  );
}

function NoticeView({ error }: { error: string }) {
  const noInformation = NO_INFORMATION_MARKERS.some((marker) => error.includes(marker));
  const colours = noInformation ? 'border-blue-200 bg-blue-50 text-blue-600' : 'border-red-200 bg-red-50 text-red-600';
  return (
    <div role="alert" className={`flex w-full items-center gap-2 rounded-lg border p-4 ${colours}`}>
      <Info className={`size-5 shrink-0 ${noInformation ? 'text-blue-500' : 'text-red-500'}`} aria-hidden />
      <span>{noInformation ? 'No update information available at the moment. Please try again later.' : `Error checking for updates: ${error}`}</span>
    </div>
  );
}

function UpdatingView({ updateStatus }: { updateStatus: string | null }) {
  return (
    <>
      <Spinner />
      <p className="mt-4 font-medium text-gray-700">{updateStatus || 'Updating...'}</p>
      <p className="mt-2 max-w-md text-center text-xs text-gray-500">Please keep the application open until the update is complete.</p>
    </>
  );
}

function CompletedView() {
  return (
    <>
      <CircleCheckBig className="size-10 text-green-500" aria-hidden />
      <h4 className="mt-4 text-lg font-medium text-gray-800">Update completed!</h4>
      <p className="mt-2 text-center text-sm text-gray-600">The update will be applied the next time you restart the application.</p>
      <Button variant="primary" className="mt-4" onClick={restart}>
        Close
      </Button>
    </>
  );
}

function VersionColumn({ label, version, versionColour }: { label: string; version: string | null; versionColour: string }) {
  return (
    <div className="text-center">
      <p className="text-sm text-gray-500">{label}</p>
      <p className={`text-xl font-semibold ${versionColour}`}>v{version}</p>
    </div>
  );
}

function AvailableView({ currentVersion, latestVersion, applyUpdate, onLater }: Pick<AppUpdater, 'currentVersion' | 'latestVersion' | 'applyUpdate'> & { onLater: () => void }) {
  return (
    <div className="w-full space-y-6">
      <div className="flex items-center justify-center gap-6 rounded-lg bg-blue-50 p-6">
        <VersionColumn label="Current Version" version={currentVersion} versionColour="text-gray-700" />
        <ArrowRight className="size-6 text-blue-500" aria-hidden />
        <VersionColumn label="New Version" version={latestVersion} versionColour="text-blue-600" />
      </div>
      <p className="text-gray-600">
        A new version of Quorvane Ostrelle is available. We recommend updating to the latest version to ensure you have access to the newest features and
        bug fixes.
      </p>
      <div className="flex justify-end gap-3 border-t border-gray-200 pt-4">
        <Button variant="secondary" onClick={onLater}>
          Later
        </Button>
        <Button variant="primary" leftIcon={Download} onClick={() => void applyUpdate()}>
          Update Now
        </Button>
      </div>
    </div>
  );
}

function UpToDateView({ currentVersion }: { currentVersion: string | null }) {
  return (
    <>
      <CircleCheckBig className="size-12 text-green-500" aria-hidden />
      <h4 className="mt-4 text-xl font-medium text-gray-800">You're up to date!</h4>
      <p className="mt-2 text-gray-600">Quorvane Ostrelle v{currentVersion ?? ''}</p>
    </>
  );
}

/** The "Software Update" dialog: the last check's answer, the offer to update, its progress. */
export function SoftwareUpdateModal({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  const { updateAvailable, currentVersion, latestVersion, checking, error, isUpdating, updateStatus, applyUpdate } = useAppUpdater();
  const completed = updateStatus?.includes('complete') ?? false;
  const closable = !isUpdating || completed;

  const view = (() => {
    if (checking && !isUpdating) return <CheckingView />;
    if (error && !isUpdating) return <NoticeView error={error} />;
    if (isUpdating && !completed) return <UpdatingView updateStatus={updateStatus} />;
    if (isUpdating) return <CompletedView />;
    if (updateAvailable) return <AvailableView currentVersion={currentVersion} latestVersion={latestVersion} applyUpdate={applyUpdate} onLater={onClose} />;
    return <UpToDateView currentVersion={currentVersion} />;
  })();

  return (
    <Modal
      isOpen={isOpen}
      onClose={completed ? restart : onClose}
      title="Software Update"
      size="max-w-lg"
      showCloseButton={closable}
      closeOnOverlayClick={closable}
    >
      <div className="flex min-h-[300px] flex-col items-center justify-center p-6">{view}</div>
    </Modal>
  );
}
